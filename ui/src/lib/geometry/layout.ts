// Where the photo shows on the stage: the window (the mat's opening, the printed photo on the
// paper, or the whole stage), the photo covering it, the viewport reported to the main page, the
// bounds a dragged photo snaps back into, and the mat with its bevel.
import type { FitMode, Viewport } from "../types";
import {
  inchesToMm,
  isPositive,
  px,
  toMillimetres,
  toStage,
  type Millimetres,
  type Point,
  type Scale,
  type Size,
  type StagePixels,
  type StageRect,
} from "./units";

export type { StageRect };

export const isEmptyRect = (rect: Size<number>) => !(rect.width > 0 && rect.height > 0);

// The mat's width in stage pixels: only a board with a width above 0 makes a mat.
export function matPixels(hasBoard: boolean, matWidthInches: number | null | undefined, scale: Scale): StagePixels {
  return px(hasBoard && isPositive(matWidthInches) ? toStage(inchesToMm(matWidthInches), scale) : 0);
}

// Outside the Print tab: the mat's opening, or the whole stage without a mat. A mat wider than
// half the frame leaves an empty opening, never a negative one.
export function matWindow(stage: Size<StagePixels>, mat: StagePixels): StageRect {
  return {
    x: mat,
    y: mat,
    width: px(Math.max(0, stage.width - 2 * mat)),
    height: px(Math.max(0, stage.height - 2 * mat)),
  };
}

// On the Print tab: the printed photo, centred on the paper; the whole stage when the photo has no
// size.
export function printedPhotoWindow(stage: Size<StagePixels>, photo: Size<Millimetres>, scale: Scale): StageRect {
  if (!isPositive(photo.width) || !isPositive(photo.height)) return { x: px(0), y: px(0), ...stage };
  const width = toStage(photo.width, scale);
  const height = toStage(photo.height, scale);
  return { x: px((stage.width - width) / 2), y: px((stage.height - height) / 2), width, height };
}

export interface PhotoPlacement extends StageRect {
  // Drawn pixels per image pixel.
  imageScale: number;
}

// The photo scaled to cover the window and centred on it, as the print fills the printed photo.
export function coverWindow(image: Size<number>, window: StageRect): PhotoPlacement {
  const aspect = image.width / image.height;
  if (aspect > window.width / window.height) {
    const height = window.height;
    const width = height * aspect;
    return { x: px(window.x + (window.width - width) / 2), y: window.y, width: px(width), height, imageScale: height / image.height };
  }
  const width = window.width;
  const height = width / aspect;
  return { x: window.x, y: px(window.y + (window.height - height) / 2), width, height: px(height), imageScale: width / image.width };
}

// The photo scaled to lie wholly within the window, centred on it, as the print's "Fit" lays it
// on the printed photo (the rest is white).
function fitWithinWindow(image: Size<number>, window: StageRect): PhotoPlacement {
  const imageScale = Math.min(window.width / image.width, window.height / image.height);
  const width = image.width * imageScale;
  const height = image.height * imageScale;
  return { x: px(window.x + (window.width - width) / 2), y: px(window.y + (window.height - height) / 2), width: px(width), height: px(height), imageScale };
}

// Where the photo shows in its window by the print's fit mode: "Fit" within it, "Stretch" to it
// exactly, and covering it otherwise ("Fill", the default).
export function placeInWindow(image: Size<number>, window: StageRect, fitMode: FitMode): PhotoPlacement {
  if (fitMode === "Fit") return fitWithinWindow(image, window);
  if (fitMode === "Stretch") return { ...window, imageScale: window.width / image.width };
  return coverWindow(image, window);
}

// The window in millimetres for the main page, whose inner size becomes the printed photo size. The
// layout always centres the photo, so its offsets are 0.
export function viewportOf(window: StageRect, imageScale: number, scale: Scale): Viewport {
  return {
    innerX_mm: toMillimetres(window.x, scale),
    innerY_mm: toMillimetres(window.y, scale),
    innerWidth_mm: Math.max(0, toMillimetres(window.width, scale)),
    innerHeight_mm: Math.max(0, toMillimetres(window.height, scale)),
    imageScale,
    offsetX_mm: 0,
    offsetY_mm: 0,
  };
}

// Where a dragged photo comes to rest: along each axis, a photo larger than the window keeps it
// covered (its near edge between the window's edge less the overhang and the window's edge); a
// smaller one is centred on it.
export function snapIntoWindow(position: Point<number>, size: Size<number>, window: StageRect): Point<StagePixels> {
  const axis = (at: number, length: number, start: number, room: number) =>
    length > room ? Math.min(start, Math.max(start - (length - room), at)) : start + (room - length) / 2;
  return {
    x: px(axis(position.x, size.width, window.x, window.width)),
    y: px(axis(position.y, size.height, window.y, window.height)),
  };
}

// ---- the mat

// The four bands of board around the opening.
export function matBands(stage: Size<StagePixels>, mat: StagePixels): StageRect[] {
  const { width: W, height: H } = stage;
  const m = mat;
  return [
    { x: px(0), y: px(0), width: W, height: m },
    { x: px(0), y: px(H - m), width: W, height: m },
    { x: px(0), y: px(0), width: m, height: H },
    { x: px(W - m), y: px(0), width: m, height: H },
  ];
}

const BEVEL_DEPTH = 4;
const BEVEL_SHADE = "#bbbbbb";
const BEVEL_LIGHT = "#ffffff";

interface BevelStrip {
  side: "left" | "top" | "bottom" | "right";
  // x0, y0, x1, y1, ... of the trapezoid.
  points: number[];
  fill: string;
}

// The cut edge of the opening: four strips just inside it, trapezoids with 45-degree ends; the
// left and top ones in shade, the bottom and right ones in light.
export function bevelStrips(stage: Size<StagePixels>, mat: StagePixels, depth = BEVEL_DEPTH): BevelStrip[] {
  const { width: W, height: H } = stage;
  const m = mat;
  const d = depth;
  return [
    { side: "left", points: [m, m, m + d, m + d, m + d, H - m - d, m, H - m], fill: BEVEL_SHADE },
    { side: "top", points: [m, m, m + d, m + d, W - m - d, m + d, W - m, m], fill: BEVEL_SHADE },
    { side: "bottom", points: [m, H - m, m + d, H - m - d, W - m - d, H - m - d, W - m, H - m], fill: BEVEL_LIGHT },
    { side: "right", points: [W - m, m, W - m - d, m + d, W - m - d, H - m - d, W - m, H - m], fill: BEVEL_LIGHT },
  ];
}
