// What lies over the stage while it is not ready to be looked at, and what stands in its place
// without a photo or without paper.
import { Image as ImageIcon, LoaderCircle, Sparkles, TriangleExclamationPoint } from "lucide-react";

export function CanvasCover({ shown, enhancing }: { shown: boolean; enhancing: boolean }) {
  return (
    <div
      data-canvas-cover={shown ? (enhancing ? "enhancing" : "loading") : ""}
      aria-hidden={!shown}
      className={`pointer-events-none absolute inset-0 z-10 flex flex-col items-center justify-center gap-3 bg-white/95 transition-opacity duration-500 ${
        shown ? "opacity-100" : "opacity-0"
      }`}
    >
      {enhancing && <Sparkles aria-hidden className="h-8 w-8 text-accent" />}
      {/* A spinner turns even while the cover is transparent, and the web view then draws every
          frame, which slows the whole page; it turns only while the cover is shown. */}
      {shown && <LoaderCircle aria-hidden className="h-8 w-8 animate-spin text-accent" />}
      <span className="text-sm font-medium text-ink">{enhancing ? "Enhancing image..." : "Loading image..."}</span>
    </div>
  );
}

export function NoPhoto() {
  return (
    <div data-canvas-empty="" className="flex h-full flex-col items-center justify-center gap-2 text-center">
      <ImageIcon aria-hidden className="h-16 w-16 text-control" />
      <p className="text-base font-medium text-ink">No photo selected</p>
      <p className="text-sm text-secondary">Choose a photo from the library to see the preview</p>
    </div>
  );
}

export function CanvasMessage({ title, message }: { title: string; message: string }) {
  return (
    <div data-canvas-message="" className="flex h-full flex-col items-center justify-center gap-2 text-center">
      <TriangleExclamationPoint aria-hidden className="h-12 w-12 text-amber-500" />
      <p className="text-base font-medium text-ink">{title}</p>
      <p className="max-w-sm text-sm text-secondary">{message}</p>
    </div>
  );
}
