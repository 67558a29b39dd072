// The canvas stage: the frame (or the paper) in millimetres, the scale it is drawn at for each zoom
// choice, and the stage's size in pixels.
import type { CropRect, FrameSize } from "../types";
import {
  BASE_SCALE,
  isPositive,
  mm,
  px,
  scaleOf,
  toStage,
  type Millimetres,
  type Scale,
  type Size,
  type StagePixels,
} from "./units";

export const ZOOM_CHOICES = ["Fit", "100%", "150%", "200%"] as const;
export type Zoom = (typeof ZOOM_CHOICES)[number];

// A frame side of 0 (or not a number) counts as the 8 x 10 inch frame's.
const FALLBACK_FRAME_MM: Size<Millimetres> = { width: mm(203.2), height: mm(254) };
// "Fit" keeps this much room around the stage in each direction.
const FIT_MARGIN = 48;
// The left panel, the rail and the toolbar beside and above the canvas, for the size before the
// canvas's container exists.
const PAGE_CHROME = { width: 16 + 240 + 16, height: 56 + 14 };
// However small the room, the stage is never drawn at less than this.
const MIN_SCALE = scaleOf(0.05);

// The frame's sides as drawn: swapped while the frame is turned (a photo of the other
// orientation). The paper of the Print tab is drawn as the composition lays it out, never turned.
export function frameMillimetres(frame: FrameSize | null | undefined, turned: boolean, isPaper: boolean): Size<Millimetres> {
  const width = mm(isPositive(frame?.width_mm) ? frame.width_mm : FALLBACK_FRAME_MM.width);
  const height = mm(isPositive(frame?.height_mm) ? frame.height_mm : FALLBACK_FRAME_MM.height);
  return turned && !isPaper ? { width: height, height: width } : { width, height };
}

// The room the canvas has: its container's size, or before it exists the window less the page's
// other parts.
export function availableArea(
  container: Size<number> | null,
  window: { innerWidth: number; innerHeight: number },
): Size<StagePixels> {
  if (container && container.width > 0 && container.height > 0) return { width: px(container.width), height: px(container.height) };
  return { width: px(window.innerWidth - PAGE_CHROME.width), height: px(window.innerHeight - PAGE_CHROME.height) };
}

// Stage pixels per millimetre: "Fit" as large as the room allows and never above 100 %, a
// percentage of 100 % otherwise.
export function stageScale(zoom: Zoom, available: Size<StagePixels>, frame: Size<Millimetres>): Scale {
  if (zoom !== "Fit") return scaleOf((BASE_SCALE * Number.parseInt(zoom, 10)) / 100);
  const usableWidth = available.width - FIT_MARGIN;
  const usableHeight = available.height - FIT_MARGIN;
  const fitting = Math.min(usableWidth / frame.width, usableHeight / frame.height, BASE_SCALE);
  return scaleOf(Number.isFinite(fitting) ? Math.max(fitting, MIN_SCALE) : MIN_SCALE);
}

export function stageSize(frame: Size<Millimetres>, scale: Scale): Size<StagePixels> {
  return { width: toStage(frame.width, scale), height: toStage(frame.height, scale) };
}

// Whether a loaded photo turns the frame: one of the two is wider than high and the other higher
// than wide (a square turns nothing). The frame is taken as chosen, not as drawn.
export function photoTurnsFrame(image: Size<number>, frame: FrameSize | null | undefined): boolean {
  const sides = frameMillimetres(frame, false, false);
  const orientation = (width: number, height: number) => Math.sign(width - height);
  const photo = orientation(image.width, image.height);
  const chosen = orientation(sides.width, sides.height);
  return photo !== 0 && chosen !== 0 && photo !== chosen;
}

// Whether the frame is drawn turned: a cropped photo's by its crop's orientation, else by the image
// shown (nothing turns before an image is shown).
export function frameTurned(crop: CropRect | undefined, image: Size<number> | null, chosenFrame: FrameSize): boolean {
  if (crop) return crop.rotated !== chosenFrame.width_mm > chosenFrame.height_mm;
  return !!image && photoTurnsFrame(image, chosenFrame);
}
