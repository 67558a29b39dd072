// Whether a mat leaves a window for the photo in a frame: a mat as wide as half the frame's shorter
// side covers the photo entirely, and the print would be a blank sheet.
import type { FrameSize } from "../types";
import type { Framing } from "./framing";
import { MM_PER_INCH } from "../geometry/units";
import { fractionText } from "./catalogue";

// The mat must be narrower than this (inches) for the frame to keep a window.
export function widestMatBelow(frame: Pick<FrameSize, "width_mm" | "height_mm">): number {
  return Math.min(frame.width_mm, frame.height_mm) / 2 / MM_PER_INCH;
}

// Why the mat leaves no photo window in the frame, or null when it leaves one (or there is no mat).
export function matWindowRefusal({ frameSize: frame, matBoard: board, matWidth: widthInches }: Framing): string | null {
  if (!board || !Number.isFinite(widthInches) || widthInches <= 0) return null;
  const limit = widestMatBelow(frame);
  if (widthInches < limit) return null;
  return `A ${fractionText(widthInches)}" mat leaves no photo window in the ${frame.name} frame: on this frame the mat must be narrower than ${fractionText(limit)}"`;
}
