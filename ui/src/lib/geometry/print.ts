// The arithmetic of the printed page, in page pixels: resolution, page and photo sizes, the fit,
// the crop rectangle, the placement on whole pixels, the crop marks, and the "Print Preview"
// pseudo frame (the paper as a frame size).

import {
  clamp,
  isPositive,
  mm,
  MM_PER_INCH,
  mmToPixels,
  pagePx,
  rectIn,
  roundHalfUp,
  type Millimetres,
  type PagePixels,
  type PixelRect,
  type PixelSize,
  type Point,
  type Rect,
  type Size,
} from "./units";
import type { CropRect, FrameSize, PrintSettings } from "../types";

export interface Resolution {
  x: number;
  y: number;
}

export interface MarkFrame {
  width_mm: number;
  height_mm: number;
}

// Horizontal dots per inch from `printer_dpi_x`, else `dpi`, else 300; vertical likewise. A value
// that is absent, 0 or not a positive number falls through to the next.
export function printResolution(settings: Pick<PrintSettings, "dpi" | "printer_dpi_x" | "printer_dpi_y">): Resolution {
  const pick = (own: unknown) => (isPositive(own) ? own : isPositive(settings.dpi) ? settings.dpi : 300);
  return { x: pick(settings.printer_dpi_x), y: pick(settings.printer_dpi_y) };
}

// The paper size in millimetres, refused when it is missing, zero, negative or not a number.
export function paperSize(settings: Pick<PrintSettings, "paper_width_mm" | "paper_height_mm">): Size<Millimetres> {
  const { paper_width_mm: width, paper_height_mm: height } = settings;
  for (const value of [width, height]) {
    if (value === undefined || value === null || value === 0) throw new Error("Paper size not set in print settings");
    if (typeof value !== "number" || !Number.isFinite(value) || value < 0) throw new Error("Invalid paper size dimensions");
  }
  return { width: mm(width), height: mm(height) };
}

// Why the paper size is refused, or null when it is a size.
export function paperProblem(settings: Pick<PrintSettings, "paper_width_mm" | "paper_height_mm">): string | null {
  try {
    paperSize(settings);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

export const PRINT_PREVIEW_FRAME_NAME = "Print Preview";

export function paperFrame(width_mm: number, height_mm: number): FrameSize {
  return {
    name: PRINT_PREVIEW_FRAME_NAME,
    width_inches: width_mm / MM_PER_INCH,
    height_inches: height_mm / MM_PER_INCH,
    width_mm,
    height_mm,
    description: "Print preview based on paper size",
  };
}

export function buildPrintPreviewFrame(settings: PrintSettings): FrameSize {
  return paperFrame(settings.paper_width_mm, settings.paper_height_mm);
}

export function pagePixelSize(paper: Size<number>, resolution: Resolution): PixelSize {
  return { width: mmToPixels(paper.width, resolution.x), height: mmToPixels(paper.height, resolution.y) };
}

// The printed photo in millimetres: the settings' photo size where it is above 0, else the paper.
export function photoSizeMm(settings: PrintSettings, paper: Size<number>): Size<Millimetres> {
  return {
    width: mm(isPositive(settings.photo_width_mm) ? settings.photo_width_mm : paper.width),
    height: mm(isPositive(settings.photo_height_mm) ? settings.photo_height_mm : paper.height),
  };
}

// The photo's target size in pixels, at least one pixel each way.
export function targetPixelSize(photoMm: Size<number>, resolution: Resolution): PixelSize {
  return {
    width: pagePx(Math.max(1, mmToPixels(photoMm.width, resolution.x))),
    height: pagePx(Math.max(1, mmToPixels(photoMm.height, resolution.y))),
  };
}

// ---- crop

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

// Refuses a crop record whose values are not numbers; values outside 0..1 are clamped by the crop.
export function checkCropRect(crop: CropRect): void {
  for (const key of ["x", "y", "width", "height"] as const) {
    if (!finite(crop[key])) throw new Error(`Invalid crop rectangle: ${key} is not a number`);
  }
  if (crop.rotate !== undefined && crop.rotate !== null && !finite(crop.rotate)) {
    throw new Error("Invalid crop rectangle: rotate is not a number");
  }
}

// The crop in pixels of a cols x rows image: at least one pixel, always inside the image.
export function cropPixelRect(cols: number, rows: number, crop: CropRect): Rect<number> {
  checkCropRect(crop);
  const x = clamp(roundHalfUp(crop.x * cols), 0, cols - 1);
  const y = clamp(roundHalfUp(crop.y * rows), 0, rows - 1);
  const width = clamp(roundHalfUp(crop.width * cols), 1, cols - x);
  const height = clamp(roundHalfUp(crop.height * rows), 1, rows - y);
  return { x, y, width, height };
}

// The clockwise turn of the crop, when there is one (not a whole number of turns).
export function cropTurn(crop: CropRect): number | undefined {
  const rotate = crop.rotate;
  if (!finite(rotate) || rotate % 360 === 0) return undefined;
  return rotate;
}

// ---- fit

interface FitPlan {
  // The size the photo is resized to.
  scaled: PixelSize;
  // The part of the scaled photo that is kept.
  cut: PixelRect;
}

// How a w x h photo is fitted to tw x th by the fit mode. "Fill" and "Fit" keep the photo's shape
// on paper: at a resolution that differs across and down, a page pixel is not square, so the
// photo takes more pixels along the finer axis.
export function fitPlan(width: number, height: number, target: PixelSize, fitMode: string, resolution: Resolution): FitPlan {
  const whole = (size: PixelSize): FitPlan => ({ scaled: size, cut: { x: pagePx(0), y: pagePx(0), ...size } });
  // Page pixels across per photo pixel is `s`; down, s / aspect.
  const aspect = resolution.x / resolution.y;
  const scaledBy = (s: number): PixelSize => ({
    width: pagePx(Math.max(1, roundHalfUp(width * s))),
    height: pagePx(Math.max(1, roundHalfUp((height * s) / aspect))),
  });
  switch (fitMode) {
    case "Fill": {
      const scaled = scaledBy(Math.max(target.width / width, (target.height * aspect) / height));
      const x = Math.max(0, Math.floor((scaled.width - target.width) / 2));
      const y = Math.max(0, Math.floor((scaled.height - target.height) / 2));
      return { scaled, cut: rectIn(x, y, Math.min(target.width, scaled.width - x), Math.min(target.height, scaled.height - y)) };
    }
    case "Fit":
      return whole(scaledBy(Math.min(target.width / width, (target.height * aspect) / height)));
    case "Stretch":
      return whole(target);
    default:
      // The photo's own pixels, one to one.
      return whole({ width: pagePx(width), height: pagePx(height) });
  }
}

// ---- placement

// The top-left corner that centres `inner` on `outer`, on a whole pixel (rounded down).
export function centredOffset(outer: PixelSize, inner: PixelSize): Point<PagePixels> {
  return { x: pagePx(Math.floor((outer.width - inner.width) / 2)), y: pagePx(Math.floor((outer.height - inner.height) / 2)) };
}

// The part of a rectangle that lies on the page, or nothing.
export function clipToPage(rect: PixelRect, page: PixelSize): PixelRect | undefined {
  const x0 = Math.max(0, rect.x);
  const y0 = Math.max(0, rect.y);
  const x1 = Math.min(page.width, rect.x + rect.width);
  const y1 = Math.min(page.height, rect.y + rect.height);
  if (x1 <= x0 || y1 <= y0) return undefined;
  return rectIn(x0, y0, x1 - x0, y1 - y0);
}

// ---- crop marks

// The marks' size on paper, the same at every resolution: an arm and a thickness of 15 and 4
// pixels at the canvas's 96 pixels per inch (about 4 and 1 mm).
const MARK_DPI = 96;
const MARK_ARM = 15;
const MARK_THICKNESS = 4;
export const MARK_ARM_MM = mm((MARK_ARM / MARK_DPI) * MM_PER_INCH);
export const MARK_THICKNESS_MM = mm((MARK_THICKNESS / MARK_DPI) * MM_PER_INCH);
const EQUAL_WITHIN_MM = 0.1;

// A mark's arm and thickness along each axis, in the unit it is drawn in.
interface MarkSize<T extends number = PagePixels> {
  armX: T;
  armY: T;
  thicknessX: T;
  thicknessY: T;
}

// The marks' size in page pixels at the printer's resolution, at least one pixel.
function pageMarkSize(resolution: Resolution): MarkSize {
  // From the whole pixels at 96 dpi, so that a half (4 pixels at 300 dpi is 12.5) rounds up exactly.
  const pixels = (at96: number, dpi: number) => pagePx(Math.max(1, roundHalfUp((at96 * dpi) / MARK_DPI)));
  return {
    armX: pixels(MARK_ARM, resolution.x),
    armY: pixels(MARK_ARM, resolution.y),
    thicknessX: pixels(MARK_THICKNESS, resolution.x),
    thicknessY: pixels(MARK_THICKNESS, resolution.y),
  };
}

type MarkDecision = { draw: true; frame: PixelSize; frameMm: Size<Millimetres> } | { draw: false; reason: string };

// Whether marks are drawn at the frame's outline, and the frame as it is printed, in millimetres
// and in page pixels: turned to the photo's orientation (the photo hangs in it that way), unless
// only the other way round does it fit on the page, where its marks can be printed. The canvas's
// Print tab asks the same question, so it shows marks exactly when the page gets them.
export function markDecision(frame: MarkFrame | null | undefined, photoMm: Size<number>, page: PixelSize, resolution: Resolution): MarkDecision {
  if (!frame || !isPositive(frame.width_mm) || !isPositive(frame.height_mm)) {
    return { draw: false, reason: "No frame size provided - skipping crop marks" };
  }
  const near = (a: number, b: number) => Math.abs(a - b) < EQUAL_WITHIN_MM;
  const equal =
    (near(photoMm.width, frame.width_mm) && near(photoMm.height, frame.height_mm)) ||
    (near(photoMm.width, frame.height_mm) && near(photoMm.height, frame.width_mm));
  if (equal) return { draw: false, reason: "Crop marks hidden (photo equals frame)" };
  const photoLandscape = photoMm.width > photoMm.height;
  const frameLandscape = frame.width_mm > frame.height_mm;
  const chosen = { width: mm(frame.width_mm), height: mm(frame.height_mm) };
  const turned = { width: chosen.height, height: chosen.width };
  const [asPhoto, otherWay] = photoLandscape !== frameLandscape ? [turned, chosen] : [chosen, turned];
  const inPixels = (sides: Size<Millimetres>): PixelSize => ({ width: mmToPixels(sides.width, resolution.x), height: mmToPixels(sides.height, resolution.y) });
  const fits = (pixels: PixelSize) => pixels.width <= page.width && pixels.height <= page.height;
  const frameMm = fits(inPixels(asPhoto)) || !fits(inPixels(otherWay)) ? asPhoto : otherWay;
  const framePixels = inPixels(frameMm);
  if (framePixels.width < page.width || framePixels.height < page.height) return { draw: true, frame: framePixels, frameMm };
  return { draw: false, reason: "Crop marks hidden - frame >= paper" };
}

// The marks of the page for these settings and frame: the same steps the composition takes.
export function pageMarkDecision(settings: PrintSettings, frame: MarkFrame | null | undefined): MarkDecision {
  const paper = paperSize(settings);
  const resolution = printResolution(settings);
  return markDecision(frame, photoSizeMm(settings, paper), pagePixelSize(paper, resolution), resolution);
}

// The eight bars of an L at each corner just outside `rect`, the bars along the sides covering
// the corner square so that each L is closed; in the unit of the rectangle (page or stage pixels).
export function markBars<T extends number>(rect: Rect<T>, size: MarkSize<T>): Rect<T>[] {
  const { x: X, y: Y, width: W, height: H } = rect;
  const { armX, armY, thicknessX: tx, thicknessY: ty } = size;
  const side = armY + ty;
  return [
    rectIn<T>(X - tx, Y - ty, tx, side),
    rectIn<T>(X, Y - ty, armX, ty),
    rectIn<T>(X + W, Y - ty, tx, side),
    rectIn<T>(X + W - armX, Y - ty, armX, ty),
    rectIn<T>(X - tx, Y + H - armY, tx, side),
    rectIn<T>(X, Y + H, armX, ty),
    rectIn<T>(X + W, Y + H - armY, tx, side),
    rectIn<T>(X + W - armX, Y + H, armX, ty),
  ];
}

// The page's marks: the frame centred on the page (on whole pixels), unclipped.
export function cropMarkBars(frame: PixelSize, page: PixelSize, resolution: Resolution): PixelRect[] {
  return markBars({ ...centredOffset(page, frame), ...frame }, pageMarkSize(resolution));
}
