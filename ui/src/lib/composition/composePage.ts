// Composes the printed page from the decoded photo: the editor's crop with its turn, the colour
// adjustments, the fit to the printed photo size at the printer's resolution, the photo centred on
// a white page, and the corner marks of the frame. Runs on the image library passed in, so the page
// and the unit tests (in Node) compose the very same pixels.

import { copyMat, libraryError, libraryErrorText, type Mat, type OpenCV } from "../imaging/opencv";
import {
  applyAdjustments,
  applyEnhancement,
  checkEnhancementRecord,
  DEFAULT_ENHANCEMENT,
  layOnWhite,
  resizeImage,
  rgbOf,
  turnedRectangle,
  withAlphaOf,
  type EnhancementRecord,
} from "../imaging/operations";
import { turnedCropPlan } from "../geometry/crop";
import { MARK_RGB, rectIn, roundHalfUp, type Millimetres, type PagePixels, type PixelRect, type PixelSize, type Point, type Rect, type Size } from "../geometry/units";
import { ADJUSTMENT_LIMIT } from "../editor/edits";
import type { Adjustments, CropRect, OperationState, PrintSettings } from "../types";
import {
  centredOffset,
  checkCropRect,
  clipToPage,
  cropMarkBars,
  cropPixelRect,
  fitPlan,
  markDecision,
  pagePixelSize,
  paperSize,
  photoSizeMm,
  printResolution,
  targetPixelSize,
  type MarkFrame,
  type Resolution,
} from "../geometry/print";
import { checkFittedPhoto, checkPageSize } from "./pageLimits";

interface PagePlan {
  paper: Size<Millimetres>;
  resolution: Resolution;
  page: PixelSize;
  photoMm: Size<Millimetres>;
  target: PixelSize;
}

const FIT_MODES: readonly string[] = ["Fill", "Fit", "Stretch"];

// The page's sizes from the settings; refuses a missing or invalid paper size, a page larger than
// the web view can compose and a fit it does not know (which would print a page the operator
// never saw).
export function planPage(settings: PrintSettings): PagePlan {
  if (!settings || typeof settings !== "object") throw new Error("Print settings are missing");
  if (!FIT_MODES.includes(settings.fit_mode)) {
    throw new Error(`Unknown fit mode ${JSON.stringify(settings.fit_mode)}: the photo is fitted by ${FIT_MODES.join(", ")}`);
  }
  const paper = paperSize(settings);
  const resolution = printResolution(settings);
  const page = pagePixelSize(paper, resolution);
  checkPageSize(page, paper, resolution);
  const photoMm = photoSizeMm(settings, paper);
  return { paper, resolution, page, photoMm, target: targetPixelSize(photoMm, resolution) };
}

function roi(cv: OpenCV, mat: Mat, rect: Rect<number>): Mat {
  return mat.roi(new cv.Rect(rect.x, rect.y, rect.width, rect.height));
}

// The photo to compose from, read a rectangle at a time, so that only the crop is ever held.
export interface PhotoSource {
  readonly width: number;
  readonly height: number;
  // A new RGBA matrix of the rectangle, which lies wholly in the photo, at full resolution.
  read(rect: Rect<number>): Mat;
  // Told once the edits have read all they need, so that a decoded photo can go at once.
  doneReading?(): void;
  // A source that has the rectangle at hand already brought down to `size` (a working copy made
  // for exactly this print, see `workingCopyPlan`) answers it here: an RGB or RGBA matrix, the
  // caller's. Nothing means the rectangle is read and brought down here.
  readScaled?(rect: Rect<number>, size: Size<number>): Mat | undefined;
}

// Bytes of the full-resolution photo held at a time while it is brought down to a smaller copy.
const BAND_BYTES = 16 * 1024 * 1024;

// A new RGBA matrix of the rectangle brought down to `size` (no larger than the rectangle) with
// area resampling, read in bands of rows: the library never holds the rectangle at full
// resolution, however large the photo.
export function readScaled(cv: OpenCV, source: PhotoSource, rect: Rect<number>, size: Size<number>): Mat {
  const read = (piece: Rect<number>) => editStep(cv, "Reading the photo", () => source.read(piece));
  const prepared = editStep(cv, "Reading the photo", () => source.readScaled?.(rect, size));
  if (prepared) return prepared;
  if (size.width === rect.width && size.height === rect.height) return read(rect);
  const scaled = new cv.Mat(size.height, size.width, cv.CV_8UC4);
  try {
    const sourceRowsPerBand = Math.max(1, Math.floor(BAND_BYTES / (4 * rect.width)));
    const rowsPerBand = Math.max(1, Math.floor((sourceRowsPerBand * size.height) / rect.height));
    for (let top = 0; top < size.height; top += rowsPerBand) {
      const bottom = Math.min(size.height, top + rowsPerBand);
      // The source rows that fall into these output rows, so that every row is read once.
      const from = roundHalfUp((top * rect.height) / size.height);
      const to = Math.max(from + 1, roundHalfUp((bottom * rect.height) / size.height));
      const band = read({ x: rect.x, y: rect.y + from, width: rect.width, height: to - from });
      try {
        const into = roi(cv, scaled, { x: 0, y: top, width: size.width, height: bottom - top });
        try {
          editStep(cv, "Bringing the photo to the print size", () => cv.resize(band, into, new cv.Size(size.width, bottom - top), 0, 0, cv.INTER_AREA));
        } finally {
          into.delete();
        }
      } finally {
        band.delete();
      }
    }
    return scaled;
  } catch (error) {
    scaled.delete();
    throw libraryError(cv, error);
  }
}

function copyOfRect(cv: OpenCV, mat: Mat, rect: Rect<number>): Mat {
  const view = roi(cv, mat, rect);
  try {
    return copyMat(view);
  } finally {
    view.delete();
  }
}

// A photo held as a matrix (the caller's: reading copies).
export function matSource(cv: OpenCV, mat: Mat): PhotoSource {
  return { width: mat.cols, height: mat.rows, read: (rect) => copyOfRect(cv, mat, rect) };
}

// The crop step: a copy of the crop's rectangle, clamped into the image, at least one pixel.
export function cropToRect(cv: OpenCV, mat: Mat, crop: CropRect): Mat {
  return copyOfRect(cv, mat, cropPixelRect(mat.cols, mat.rows, crop));
}

// What the photo and the marks are drawn on: a white page of a given size. Rectangles given to it
// lie wholly on the page.
interface PageSurface<Result> {
  // Copies the rectangle `from` of an RGB photo to the page, its top-left corner at `at`.
  putPhoto(photo: Mat, from: PixelRect, at: Point<PagePixels>): void;
  fillRect(rect: PixelRect, colour: Rgb): void;
  // The finished page; the surface is not used afterwards.
  finish(): Result;
  // Frees the page after a failure.
  discard(): void;
}

type Rgb = readonly [number, number, number];
export type PageFactory<Result> = (size: PixelSize) => PageSurface<Result>;

// A page held as an RGB matrix of the library: what the unit tests read.
export function matPage(cv: OpenCV): PageFactory<Mat> {
  return ({ width, height }) => {
    const page = new cv.Mat(height, width, cv.CV_8UC3, new cv.Scalar(255, 255, 255));
    const within = (rect: PixelRect, body: (view: Mat) => void) => {
      const view = roi(cv, page, rect);
      try {
        body(view);
      } finally {
        view.delete();
      }
    };
    return {
      putPhoto(photo, from, at) {
        const source = roi(cv, photo, from);
        try {
          within({ ...at, width: from.width, height: from.height }, (view) => source.copyTo(view));
        } finally {
          source.delete();
        }
      },
      fillRect(rect, colour) {
        within(rect, (view) => view.setTo(new cv.Scalar(...colour)));
      },
      finish: () => page,
      discard: () => page.delete(),
    };
  };
}

// Draws the eight bars of the corner marks on the page, sized for its resolution; bars beyond the
// page are cut off.
function drawCropMarks<Result>(
  page: PageSurface<Result>,
  frameWidth: PagePixels,
  frameHeight: PagePixels,
  pageWidth: PagePixels,
  pageHeight: PagePixels,
  resolution: Resolution,
): void {
  const pageSize = { width: pageWidth, height: pageHeight };
  for (const bar of cropMarkBars({ width: frameWidth, height: frameHeight }, pageSize, resolution)) {
    const visible = clipToPage(bar, pageSize);
    if (visible) page.fillRect(visible, MARK_RGB);
  }
}

export const UNDECODABLE_PHOTO = "The photo cannot be decoded: the file is empty, damaged or in a format this station cannot read";

// Refuses a decoded photo that shows nothing. The web view decodes a truncated file to the right
// size but draws it wholly transparent; a JPEG has no transparency at all, so any transparent
// pixel in one means it was not decoded whole.
export function checkDecodedPhoto(mat: Mat, mimeType: string): void {
  if (mat.channels() !== 4) return;
  const mustBeOpaque = /^image\/(jpeg|jpg|pjpeg)$/i.test(mimeType);
  const data = mat.data;
  let visible = false;
  let transparent = false;
  for (let i = 3; i < data.length && !(visible && transparent); i += 4) {
    if (data[i] !== 0) visible = true;
    if (data[i] !== 255) transparent = true;
  }
  if (!visible || (mustBeOpaque && transparent)) throw new Error(UNDECODABLE_PHOTO);
}

// True when some pixel of an RGBA matrix is not fully opaque.
function hasTransparency(mat: Mat): boolean {
  if (mat.channels() !== 4) return false;
  const data = mat.data;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) return true;
  return false;
}

// An RGBA matrix's colours multiplied by their alpha, in place: resampled so, a clear pixel lends
// its neighbours no colour.
function premultiply(mat: Mat): void {
  const data = mat.data;
  for (let i = 0; i < data.length; i += 4) {
    const alpha = data[i + 3];
    if (alpha === 255) continue;
    for (let c = i; c < i + 3; ++c) data[c] = Math.floor((data[c] * alpha + 127) / 255);
  }
}

// The colours of an RGBA matrix as they are, in place, from premultiplied ones (`premultiplied`) or
// not: a wholly clear pixel takes white, so that the edits around it see the page it shows.
function straightColours(mat: Mat, premultiplied: boolean): void {
  const data = mat.data;
  for (let i = 0; i < data.length; i += 4) {
    const alpha = data[i + 3];
    if (alpha === 255 || (alpha !== 0 && !premultiplied)) continue;
    for (let c = i; c < i + 3; ++c) data[c] = alpha === 0 ? 255 : Math.min(255, Math.floor((data[c] * 255 + alpha / 2) / alpha));
  }
}

export function checkOperationState(state: unknown): OperationState | undefined {
  if (state === undefined || state === null) return undefined;
  if (typeof state !== "object") throw new Error("Invalid operation state");
  const { cropRect, adjustments } = state as OperationState;
  if (cropRect !== undefined && cropRect !== null) {
    if (typeof cropRect !== "object") throw new Error("Invalid crop rectangle");
    checkCropRect(cropRect);
  }
  if (adjustments !== undefined && adjustments !== null) {
    if (typeof adjustments !== "object") throw new Error("Invalid adjustments");
    for (const key of ["brightness", "contrast", "saturation"] as const) {
      const value: unknown = adjustments[key];
      if (typeof value !== "number" || !Number.isFinite(value)) throw new Error(`Invalid adjustments: ${key} is not a number`);
      if (Math.abs(value) > ADJUSTMENT_LIMIT) {
        throw new Error(`Invalid adjustments: ${key} is ${value}, outside -${ADJUSTMENT_LIMIT}..${ADJUSTMENT_LIMIT}`);
      }
    }
  }
  return state as OperationState;
}

// Runs one edit of the chain; a failure names the edit.
function editStep<T>(cv: OpenCV, name: string, body: () => T): T {
  try {
    return body();
  } catch (error) {
    throw new Error(`${name} failed: ${libraryErrorText(cv, error)}`, { cause: error });
  }
}

// The size of the piece the edits show, before any scaling: the crop's rectangle, the upright cut
// of a turned crop, or the whole photo.
function editedSize(source: Size<number>, state: OperationState | undefined): Size<number> {
  const crop = state?.cropRect;
  if (!crop) return { width: source.width, height: source.height };
  checkCropRect(crop);
  const turned = turnedCropPlan(crop, { width: source.width, height: source.height });
  if (turned) return turned.size;
  const { width, height } = cropPixelRect(source.width, source.height, crop);
  return { width, height };
}

// The matrix of each step of a chain, freed as soon as the next step's exists; `release` frees the
// last one unless it was taken.
class MatSteps {
  private held: Mat | null = null;
  get current(): Mat {
    if (!this.held) throw new Error("No image yet");
    return this.held;
  }
  advance(next: Mat): Mat {
    this.held?.delete();
    this.held = next;
    return next;
  }
  take(): Mat {
    const last = this.current;
    this.held = null;
    return last;
  }
  release(): void {
    this.held?.delete();
    this.held = null;
  }
}

// The rectangle of the photo the edits read: the crop's, or the region a turned crop is cut from
// (with the turn's plan), or the whole photo.
function pieceRegion(image: Size<number>, crop: CropRect | undefined): { rect: Rect<number>; turned: ReturnType<typeof turnedCropPlan> } {
  if (crop) checkCropRect(crop);
  const turned = crop ? turnedCropPlan(crop, image) : undefined;
  const rect = turned ? turned.region : crop ? cropPixelRect(image.width, image.height, crop) : { x: 0, y: 0, ...image };
  return { rect, turned };
}

// The rectangle brought down by `scale` (at most 1), at least one pixel each way.
const scaledSize = (rect: Size<number>, scale: number): Size<number> => ({
  width: Math.max(1, roundHalfUp(rect.width * scale)),
  height: Math.max(1, roundHalfUp(rect.height * scale)),
});

// The piece of the photo the edits show: the crop's rectangle, or a turned crop kept within the
// photo and cut upright (so it shows nothing from beyond the photo); the caller's. An opaque piece
// is RGB; one with transparency keeps it, RGBA, its wholly clear pixels white (the colour edits leave
// the alpha alone, and the piece is laid on the white page once they are done). The piece is read
// brought down by `scale` (at most 1), so a print works on a copy of about its own size whatever the
// size of the stored photo.
function readPiece(cv: OpenCV, source: PhotoSource, crop: CropRect | undefined, scale = 1): Mat {
  const steps = new MatSteps();
  try {
    const image = { width: source.width, height: source.height };
    const { rect, turned } = pieceRegion(image, crop);
    const working = scaledSize(rect, scale);
    const read = steps.advance(readScaled(cv, source, rect, working));
    source.doneReading?.();
    const transparent = hasTransparency(read);
    if (!transparent && read.channels() !== 3) steps.advance(rgbOf(cv, read));
    else if (transparent && turned) premultiply(read);
    if (turned) {
      const [sx, sy] = [working.width / rect.width, working.height / rect.height];
      const centre = { x: turned.centre.x * sx, y: turned.centre.y * sy };
      const size = { width: Math.max(1, roundHalfUp(turned.size.width * sx)), height: Math.max(1, roundHalfUp(turned.size.height * sy)) };
      editStep(cv, "The crop's turn", () => steps.advance(turnedRectangle(cv, steps.current, centre, size, turned.turn)));
    }
    if (transparent) straightColours(steps.current, !!turned);
    return steps.take();
  } finally {
    steps.release();
  }
}

// The edits before the adjustments: the piece and, when it is on, the automatic enhancement by its
// recorded decisions (an older record without them measures the piece itself). An RGB matrix, or
// RGBA for a piece with transparency (the enhancement changes the colours only), the caller's; the
// adjustments dialog previews its adjustments on this.
export function replayUntilAdjustments(cv: OpenCV, source: PhotoSource, operationState: OperationState | null | undefined, scale = 1): Mat {
  const steps = new MatSteps();
  try {
    const state = checkOperationState(operationState);
    const piece = steps.advance(readPiece(cv, source, state?.cropRect, scale));
    if (state?.autoEnhance === true) {
      const record = state.enhancement ? checkEnhancementRecord(state.enhancement) : undefined;
      editStep(cv, "Auto Enhance", () => {
        const enhanced = applyEnhancement(cv, piece, DEFAULT_ENHANCEMENT, true, record).image;
        if (piece.channels() !== 4) return steps.advance(enhanced);
        try {
          return steps.advance(withAlphaOf(cv, enhanced, piece));
        } finally {
          enhanced.delete();
        }
      });
    }
    return steps.take();
  } catch (error) {
    throw libraryError(cv, error);
  } finally {
    steps.release();
  }
}

// What the automatic enhancement decides for the photo with these edits (measured on the piece the
// edits show), to be kept with them.
export function measureEnhancement(cv: OpenCV, source: PhotoSource, operationState: OperationState | null | undefined): EnhancementRecord {
  const piece = readPiece(cv, source, checkOperationState(operationState)?.cropRect);
  try {
    const { image, record } = applyEnhancement(cv, piece, DEFAULT_ENHANCEMENT, true);
    image.delete();
    return record;
  } catch (error) {
    throw libraryError(cv, error);
  } finally {
    piece.delete();
  }
}

// The adjustments on the photo as its other edits leave it, and the result laid on the white page:
// the adjustments change the colours and leave the alpha alone, so transparent pixels show the
// page. An RGB matrix, the caller's; the piece stays the caller's.
export function adjustedOnWhite(cv: OpenCV, piece: Mat, adjustments: Adjustments | undefined, adjust = applyAdjustments): Mat {
  if (!adjustments) return layOnWhite(cv, piece);
  const adjusted = adjust(cv, piece, adjustments);
  if (adjusted.channels() !== 4) return adjusted;
  try {
    return layOnWhite(cv, adjusted);
  } finally {
    adjusted.delete();
  }
}

// The editor's edits replayed on the photo: the crop with its turn, the automatic enhancement, the
// adjustments, and the photo laid on white. The canvas runs this on the stored thumbnail and the
// print on a working copy of the stored photo brought down by `scale`, so what is shown is what
// prints. Answers an RGB matrix, the caller's; every temporary is freed on every path, and every
// failure throws, naming its edit.
export function replayEdits(cv: OpenCV, source: PhotoSource, operationState: OperationState | null | undefined, scale = 1): Mat {
  const piece = replayUntilAdjustments(cv, source, operationState, scale);
  try {
    const adjustments = checkOperationState(operationState)?.adjustments;
    return editStep(cv, "The adjustments", () => adjustedOnWhite(cv, piece, adjustments ?? undefined));
  } catch (error) {
    throw libraryError(cv, error);
  } finally {
    piece.delete();
  }
}

// How far the print brings the photo down before its edits: the edits run on a working copy no
// larger than the print needs (in both directions, so a stretch loses nothing), so the library's
// memory holds about the printed photo's pixels, whatever the size of the stored photo.
function workingScale(image: Size<number>, operationState: OperationState | null | undefined, settings: PrintSettings, plan: PagePlan): number {
  const piece = editedSize(image, checkOperationState(operationState));
  const needed = fitPlan(piece.width, piece.height, plan.target, settings.fit_mode, plan.resolution).scaled;
  return Math.min(1, Math.max(needed.width / piece.width, needed.height / piece.height));
}

// The working copy the print of a photo of this size reads: its rectangle in the photo and the size
// it is brought down to, exactly what `composePage` asks of its source.
export function workingCopyPlan(
  image: Size<number>,
  operationState: OperationState | null | undefined,
  settings: PrintSettings,
): { rect: Rect<number>; size: Size<number> } {
  const state = checkOperationState(operationState);
  const { rect } = pieceRegion(image, state?.cropRect);
  return { rect, size: scaledSize(rect, workingScale(image, state, settings, planPage(settings))) };
}

// The whole page, drawn on the surface that `makePage` makes: the edited photo, the fit, the photo
// centred on the page and the marks. Every matrix is freed on every path as soon as the next one
// exists; the page is the caller's.
export function composePage<Result>(
  cv: OpenCV,
  source: PhotoSource,
  operationState: OperationState | null | undefined,
  settings: PrintSettings,
  frame: MarkFrame | null | undefined,
  makePage: PageFactory<Result>,
): Result {
  const steps = new MatSteps();
  try {
    const plan = planPage(settings);
    const scale = workingScale(source, operationState, settings, plan);
    let photo = steps.advance(replayEdits(cv, source, operationState, scale));
    const fit = fitPlan(photo.cols, photo.rows, plan.target, settings.fit_mode, plan.resolution);
    if (fit.scaled.width !== photo.cols || fit.scaled.height !== photo.rows) {
      checkFittedPhoto({ width: photo.cols, height: photo.rows }, fit.scaled, plan.paper, plan.resolution);
      photo = steps.advance(editStep(cv, "The fit to the print size", () => resizeImage(cv, photo, fit.scaled.width, fit.scaled.height)));
    }

    const page = makePage(plan.page);
    try {
      placePhoto(page, photo, fit.cut, plan.page);
      steps.release(); // the photo is on the page: free it before the marks and the encoding
      const marks = markDecision(frame, plan.photoMm, plan.page, plan.resolution);
      if (marks.draw) drawCropMarks(page, marks.frame.width, marks.frame.height, plan.page.width, plan.page.height, plan.resolution);
      else console.log(marks.reason);
      return page.finish();
    } catch (error) {
      page.discard();
      throw error;
    }
  } catch (error) {
    throw libraryError(cv, error);
  } finally {
    steps.release();
  }
}

// Puts the `cut` of the photo on the page, centred on a whole pixel; what falls beyond the page is
// left out.
function placePhoto<Result>(page: PageSurface<Result>, photo: Mat, cut: PixelRect, pageSize: PixelSize): void {
  const at = centredOffset(pageSize, cut);
  const target = clipToPage({ ...at, width: cut.width, height: cut.height }, pageSize);
  if (!target) return;
  page.putPhoto(photo, rectIn(cut.x + target.x - at.x, cut.y + target.y - at.y, target.width, target.height), target);
}
