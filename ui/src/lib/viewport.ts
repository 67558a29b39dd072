// Keeping the canvas's viewport and the printed photo size that follows from it. The canvas
// recomputes its viewport often; changes below these tolerances are noise and must not cause a
// redraw or a new photo size.
import { MM_PER_INCH } from "./geometry/units";
import type { Framing } from "./preview/framing";
import type { PrintSettings, Viewport } from "./types";

const VIEWPORT_TOLERANCE_MM = 0.1;
const IMAGE_SCALE_TOLERANCE = 0.0001;

function differs(a: number | undefined, b: number | undefined, tolerance: number): boolean {
  return Math.abs((a ?? 0) - (b ?? 0)) > tolerance;
}

// The viewport to keep: the new one when nothing is kept yet or when it really moved.
export function keepViewport(kept: Viewport | null, next: Viewport): Viewport {
  if (kept === null) return next;
  const moved =
    differs(kept.innerWidth_mm, next.innerWidth_mm, VIEWPORT_TOLERANCE_MM) ||
    differs(kept.innerHeight_mm, next.innerHeight_mm, VIEWPORT_TOLERANCE_MM) ||
    differs(kept.innerX_mm, next.innerX_mm, VIEWPORT_TOLERANCE_MM) ||
    differs(kept.innerY_mm, next.innerY_mm, VIEWPORT_TOLERANCE_MM) ||
    differs(kept.offsetX_mm, next.offsetX_mm, VIEWPORT_TOLERANCE_MM) ||
    differs(kept.offsetY_mm, next.offsetY_mm, VIEWPORT_TOLERANCE_MM) ||
    differs(kept.imageScale, next.imageScale, IMAGE_SCALE_TOLERANCE);
  return moved ? next : kept;
}

// The settings with the photo size set to the given one, or the same settings when neither side
// moved by more than the tolerance.
export function withPhotoSize(settings: PrintSettings, width_mm: number, height_mm: number): PrintSettings {
  const moved =
    differs(settings.photo_width_mm, width_mm, VIEWPORT_TOLERANCE_MM) ||
    differs(settings.photo_height_mm, height_mm, VIEWPORT_TOLERANCE_MM);
  return moved ? { ...settings, photo_width_mm: width_mm, photo_height_mm: height_mm } : settings;
}

// The printed photo size while the Print tab shows the paper: the kept viewport's inner window when
// it has one, else the frame less the mat on both sides (the mat counts only with a board and a
// positive width), at least 1 mm each way.
export function printedPhotoSize(viewport: Viewport | null, { frameSize: frame, matBoard: board, matWidth: matWidthInches }: Framing): { width_mm: number; height_mm: number } {
  if (viewport && viewport.innerWidth_mm > 0 && viewport.innerHeight_mm > 0) {
    return { width_mm: viewport.innerWidth_mm, height_mm: viewport.innerHeight_mm };
  }
  const mat = board && Number.isFinite(matWidthInches) && matWidthInches > 0 ? matWidthInches * MM_PER_INCH : 0;
  return { width_mm: Math.max(1, frame.width_mm - 2 * mat), height_mm: Math.max(1, frame.height_mm - 2 * mat) };
}
