// Whether a mat leaves a window for the photo in a frame: a mat as wide as half the frame's shorter
// side covers the photo entirely, and the print would be a blank sheet.
import type { FrameSize } from "../types";
import type { Framing } from "./framing";
import { MM_PER_INCH } from "../geometry/units";
import { fractionText } from "./catalogue";

// The mat must be narrower than this (inches) for the frame to keep a window.
function widestMatBelow(frame: Pick<FrameSize, "width_mm" | "height_mm">): number {
  return Math.min(frame.width_mm, frame.height_mm) / 2 / MM_PER_INCH;
}

// A mat this wide (inches) on both sides covers the frame's shorter side entirely.
export function matLeavesNoWindow(frame: Pick<FrameSize, "width_mm" | "height_mm">, widthInches: number): boolean {
  return 2 * widthInches * MM_PER_INCH >= Math.min(frame.width_mm, frame.height_mm);
}

// Why the mat leaves no photo window in the frame, or null when it leaves one (or there is no mat).
export function matWindowRefusal({ frameSize: frame, matBoard: board, matWidth: widthInches }: Framing): string | null {
  if (!board || !Number.isFinite(widthInches) || widthInches <= 0) return null;
  if (!matLeavesNoWindow(frame, widthInches)) return null;
  return `A ${fractionText(widthInches)}" mat leaves no photo window in the ${frame.name} frame: on this frame the mat must be narrower than ${fractionText(widestMatBelow(frame))}"`;
}
