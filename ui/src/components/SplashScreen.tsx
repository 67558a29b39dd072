// The start-up splash: progress of the two start-up loads, shown until both are done or one failed.
import { LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { SPLASH_FADE_MS, splashEndsAfter, type StartupStatus } from "../lib/splashTiming";

interface SplashScreenProps extends StartupStatus {
  onComplete: () => void;
}

type Phase = "start" | "shown" | "fading";

const PHASE_LOOK: Record<Phase, string> = {
  start: "opacity-0 scale-95",
  shown: "opacity-100 scale-100",
  fading: "opacity-0 scale-105",
};

export function SplashScreen({ onComplete, ...status }: SplashScreenProps) {
  const [phase, setPhase] = useState<Phase>("start");
  const [gone, setGone] = useState(false);
  const completed = useRef(false);
  const latestOnComplete = useRef(onComplete);
  latestOnComplete.current = onComplete;

  // Let the first frame show the starting look, so that the content eases in from it.
  useEffect(() => {
    const frame = requestAnimationFrame(() => setPhase((now) => (now === "start" ? "shown" : now)));
    return () => cancelAnimationFrame(frame);
  }, []);

  // Once the ending is due its time no longer changes: a failure ends the splash whatever the other
  // load does afterwards, and both loads finish only once.
  const endsAfter = splashEndsAfter(status);
  useEffect(() => {
    if (endsAfter === null) return;
    const fade = setTimeout(() => setPhase("fading"), endsAfter - SPLASH_FADE_MS);
    const end = setTimeout(() => {
      setGone(true);
      if (completed.current) return;
      completed.current = true;
      latestOnComplete.current();
    }, endsAfter);
    return () => {
      clearTimeout(fade);
      clearTimeout(end);
    };
  }, [endsAfter]);

  if (gone) return null;
  return (
    <div data-splash="" className="fixed inset-0 z-[300] flex items-center justify-center bg-[#F3F4F6]">
      <div className={`flex flex-col items-center gap-8 transition-all duration-1000 ease-in-out ${PHASE_LOOK[phase]}`} data-phase={phase}>
        <div className="relative">
          <div aria-hidden className="splash-glow absolute inset-0 rounded-full bg-linear-to-r from-blue-400 to-purple-500 blur-2xl" />
          <div className="splash-float relative rounded-full bg-white p-6 shadow-2xl">
            <img src="/logo.png" alt="Velmora Logo" className="h-24 w-24" />
          </div>
        </div>
        <div className="splash-rise flex flex-col items-center gap-3">
          <h1 className="text-5xl font-bold text-gray-800 [text-shadow:0_2px_8px_rgb(0_0_0/0.12)]">Velmora</h1>
          <div aria-hidden className="h-1 w-32 animate-pulse rounded-full bg-linear-to-r from-blue-500 to-purple-500" />
        </div>
        <p className="text-sm text-gray-500">Version 1.1.0</p>
        <div className="flex flex-col items-start gap-2 text-sm">
          <StatusRow
            state={status.imageLibraryError !== null ? "failed" : status.isImageLibraryReady ? "ready" : "loading"}
            loading="Loading Photo Library..."
            failed={{ mark: "⚠️", text: "Photo Library Warning", colour: "text-yellow-600" }}
            ready="Photo Library Ready"
          />
          <StatusRow
            state={status.databaseError !== null ? "failed" : status.isDatabaseReady ? "ready" : "loading"}
            loading="Loading Database..."
            failed={{ mark: "✗", text: "Database Error", colour: "text-red-600" }}
            ready="Database Ready"
          />
        </div>
        <div aria-hidden className="flex gap-2">
          <span className="splash-dot h-2 w-2 rounded-full bg-blue-500" style={{ animationDelay: "-0.32s" }} />
          <span className="splash-dot h-2 w-2 rounded-full bg-purple-500" style={{ animationDelay: "-0.16s" }} />
          <span className="splash-dot h-2 w-2 rounded-full bg-blue-500" />
        </div>
      </div>
    </div>
  );
}

interface StatusRowProps {
  state: "loading" | "failed" | "ready";
  loading: string;
  failed: { mark: string; text: string; colour: string };
  ready: string;
}

function StatusRow({ state, loading, failed, ready }: StatusRowProps) {
  if (state === "failed") {
    return (
      <div data-status="failed" className={`flex items-center gap-2 font-medium ${failed.colour}`}>
        <span aria-hidden className="w-4 text-center">{failed.mark}</span>
        {failed.text}
      </div>
    );
  }
  if (state === "ready") {
    return (
      <div data-status="ready" className="flex items-center gap-2 font-medium text-green-600">
        <span aria-hidden className="w-4 text-center">✓</span>
        {ready}
      </div>
    );
  }
  return (
    <div data-status="loading" className="flex items-center gap-2 text-gray-600">
      <LoaderCircle aria-hidden className="h-4 w-4 animate-spin text-blue-500" />
      {loading}
    </div>
  );
}
