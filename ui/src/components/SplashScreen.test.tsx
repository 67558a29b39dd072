// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { NOTHING_READY, type StartupStatus } from "../lib/splashTiming";
import { SplashScreen } from "./SplashScreen";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Draws the splash, applies each change at its time (ms from the start) and answers when
// onComplete was called (ms from the start), or null, within `horizon`.
function run(changes: [number, Partial<StartupStatus>][], horizon = 20000) {
  const onComplete = vi.fn();
  let status = NOTHING_READY;
  const view = render(<SplashScreen onComplete={onComplete} {...status} />);
  let now = 0;
  let completedAt: number | null = null;
  const advanceTo = (time: number) => {
    while (now < time) {
      act(() => vi.advanceTimersByTime(1));
      now += 1;
      if (completedAt === null && onComplete.mock.calls.length > 0) completedAt = now;
    }
  };
  for (const [time, change] of changes) {
    advanceTo(time);
    status = { ...status, ...change };
    view.rerender(<SplashScreen onComplete={onComplete} {...status} />);
  }
  advanceTo(horizon);
  return { completedAt, calls: onComplete.mock.calls.length, gone: document.querySelector("[data-splash]") === null };
}

describe("the splash ends", () => {
  it.each<[string, [number, Partial<StartupStatus>][], number | null]>([
    ["1,500 ms after the later of two successes", [[100, { isDatabaseReady: true }], [700, { isImageLibraryReady: true }]], 2200],
    ["1,500 ms after both succeed together", [[0, { isDatabaseReady: true, isImageLibraryReady: true }]], 1500],
    ["5,000 ms after a database failure, the image library still loading", [[300, { databaseError: "Unknown error" }]], 5300],
    ["5,000 ms after a database failure, whatever the image library does later", [[300, { databaseError: "x" }], [4000, { isImageLibraryReady: true }]], 5300],
    ["5,000 ms after an image-library failure, the database ready", [[200, { isDatabaseReady: true }], [1000, { imageLibraryError: "timed out" }]], 6000],
    ["never while a load is pending", [[100, { isDatabaseReady: true }]], null],
  ])("%s", (_, changes, expected) => {
    const { completedAt, calls, gone } = run(changes);
    expect(completedAt).toBe(expected);
    expect(calls).toBe(expected === null ? 0 : 1);
    expect(gone).toBe(expected !== null);
  });
});

describe("the splash shows", () => {
  it("each load's state, the failed one as soon as its error is set, without the error text", () => {
    const props = { onComplete: () => {}, ...NOTHING_READY };
    const view = render(<SplashScreen {...props} />);
    expect(screen.getByText("Loading Photo Library...")).toBeTruthy();
    expect(screen.getByText("Loading Database...")).toBeTruthy();
    expect(screen.getByAltText("Velmora Logo")).toBeTruthy();
    expect(screen.getByText("Version 1.1.0")).toBeTruthy();

    view.rerender(<SplashScreen {...props} imageLibraryError="wasm failed" isDatabaseReady />);
    expect(screen.getByText("Photo Library Warning")).toBeTruthy();
    expect(screen.getByText("Database Ready")).toBeTruthy();
    expect(screen.queryByText(/wasm failed/)).toBeNull();

    view.rerender(<SplashScreen {...props} isImageLibraryReady databaseError="locked" />);
    expect(screen.getByText("Photo Library Ready")).toBeTruthy();
    expect(screen.getByText("Database Error").className).toContain("text-red-600");
  });

  it("eases in, then fades out for the last 1,000 ms", () => {
    render(<SplashScreen onComplete={() => {}} {...NOTHING_READY} isDatabaseReady isImageLibraryReady />);
    const phase = () => document.querySelector("[data-phase]")!.getAttribute("data-phase");
    expect(phase()).toBe("start");
    act(() => vi.advanceTimersByTime(20));
    expect(phase()).toBe("shown");
    act(() => vi.advanceTimersByTime(480));
    expect(phase()).toBe("fading");
  });

  it("cancels its timers when it goes away first", () => {
    const onComplete = vi.fn();
    const view = render(<SplashScreen onComplete={onComplete} {...NOTHING_READY} databaseError="x" />);
    view.unmount();
    act(() => vi.advanceTimersByTime(10000));
    expect(onComplete).not.toHaveBeenCalled();
  });
});
