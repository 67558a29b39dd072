// Keeping the canvas's reported viewport, and a new printed photo size in the print settings. The
// canvas recomputes its viewport often, and the photo's view its size; changes below these
// tolerances are noise and must not cause a redraw or a new photo size.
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
