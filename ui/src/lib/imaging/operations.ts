// The image operations on the library's matrices, with the library passed in, so that the page,
// the image worker and the unit tests (in Node) run the very same code.
//
// Matrices are 8-bit; images read from the page are RGBA. Every operation answers a new matrix
// that the caller owns and must free, never changes its input, and frees its temporaries on
// every path.

import { clamp, roundHalfUp, type Point, type Size } from "../geometry/units";
import type { Adjustments, EnhancementRecord } from "../types";

export type { EnhancementRecord } from "../types";
import { copyMat, libraryError, type Mat, type OpenCV, withTemporaries } from "./opencv";

export interface AnalysisResult {
  brightness: number;
  contrast: number;
  saturation: number;
}

export interface QualityResult {
  sharpness: number;
  brightness: number;
  contrast: number;
}

export interface EnhancementOptions {
  targetBrightness: number;
  targetContrast: number;
  targetSaturation: number;
  sharpen: boolean;
  denoise: boolean;
}

export const DEFAULT_ENHANCEMENT: EnhancementOptions = {
  targetBrightness: 0.55,
  targetContrast: 0.25,
  targetSaturation: 0.6,
  sharpen: true,
  denoise: true,
};

// A channel value on a whole byte, halves upward as everywhere on the page.
const toByte = (value: number) => clamp(roundHalfUp(value), 0, 255);
const roundTwoDecimals = (value: number) => Math.round(value * 100) / 100;

// ---- per-value tables

// A 1 x 256 table with `channels` channels: `colour` on the colour channels, the identity on the
// alpha channel of a four-channel image (and on the channels `keep` names).
function lookupTable(cv: OpenCV, channels: number, colour: (v: number) => number, keep: number[] = []): Mat {
  const type = [cv.CV_8UC1, cv.CV_8UC2, cv.CV_8UC3, cv.CV_8UC4][channels - 1];
  const table = new cv.Mat(1, 256, type);
  const bytes = table.data;
  for (let v = 0; v < 256; ++v) {
    for (let c = 0; c < channels; ++c) {
      const identity = (channels === 4 && c === 3) || keep.includes(c);
      bytes[v * channels + c] = identity ? v : toByte(colour(v));
    }
  }
  return table;
}

// A new matrix that `fill` writes; freed when the library throws inside `fill`.
function filled(cv: OpenCV, fill: (dst: Mat) => void): Mat {
  const dst = new cv.Mat();
  try {
    fill(dst);
    return dst;
  } catch (error) {
    dst.delete();
    throw libraryError(cv, error);
  }
}

const applyTable = (cv: OpenCV, src: Mat, table: Mat): Mat => filled(cv, (dst) => cv.LUT(src, table, dst));

// v x gain + offset on the colour channels, rounded and clamped; alpha untouched.
function linearColour(cv: OpenCV, src: Mat, gain: number, offset: number): Mat {
  return withTemporaries((keep) => applyTable(cv, src, keep(lookupTable(cv, src.channels(), (v) => v * gain + offset))));
}

// A new matrix of `src` converted by the code for its number of channels; a number without a code
// is copied as it is.
function convertedByChannels(cv: OpenCV, src: Mat, codes: Partial<Record<number, number>>): Mat {
  const code = codes[src.channels()];
  return filled(cv, (dst) => (code === undefined ? src.copyTo(dst) : cv.cvtColor(src, dst, code)));
}

// The colour channels as a three-channel RGB matrix (grey is spread to three channels).
export const rgbOf = (cv: OpenCV, src: Mat): Mat => convertedByChannels(cv, src, { 1: cv.COLOR_GRAY2RGB, 4: cv.COLOR_RGBA2RGB });

// An RGBA copy of a one-, three- or four-channel image (grey spread, colour order kept, opaque).
export const rgbaOf = (cv: OpenCV, src: Mat): Mat => convertedByChannels(cv, src, { 1: cv.COLOR_GRAY2RGBA, 3: cv.COLOR_RGB2RGBA });

// The grey (luma) of an image, one channel.
const greyOf = (cv: OpenCV, src: Mat): Mat => convertedByChannels(cv, src, { 3: cv.COLOR_RGB2GRAY, 4: cv.COLOR_RGBA2GRAY });

// Multiplies the HSV saturation of the colour channels by `factor` (rounded, clamped); the alpha
// channel of a four-channel image is kept. A grey image has no saturation and is copied.
function scaleSaturation(cv: OpenCV, src: Mat, factor: number): Mat {
  if (src.channels() === 1) return copyMat(src);
  return withTemporaries((keep) => {
    const rgb = keep(rgbOf(cv, src));
    const hsv = keep(new cv.Mat());
    cv.cvtColor(rgb, hsv, cv.COLOR_RGB2HSV);
    const scaled = keep(applyTable(cv, hsv, keep(lookupTable(cv, 3, (v) => v * factor, [0, 2]))));
    const back = filled(cv, (dst) => cv.cvtColor(scaled, dst, cv.COLOR_HSV2RGB));
    if (src.channels() === 3) return back;
    keep(back);
    return withAlphaOf(cv, back, src);
  });
}

// An RGBA matrix of the RGB `colour` with the alpha channel of `alphaSource`.
export function withAlphaOf(cv: OpenCV, colour: Mat, alphaSource: Mat): Mat {
  return withTemporaries((keep) => {
    const parts = keep(new cv.MatVector());
    cv.split(colour, parts);
    const alphaParts = keep(new cv.MatVector());
    cv.split(alphaSource, alphaParts);
    const joined = keep(new cv.MatVector());
    // Each piece is a matrix of its own, kept before the next can throw.
    for (const piece of [() => parts.get(0), () => parts.get(1), () => parts.get(2), () => alphaParts.get(3)]) joined.push_back(keep(piece()));
    return filled(cv, (rgba) => cv.merge(joined, rgba));
  });
}

// The image as it shows on the white page: an RGB matrix, transparent pixels laid on white.
export function layOnWhite(cv: OpenCV, src: Mat): Mat {
  if (src.channels() !== 4) return rgbOf(cv, src);
  const rgb = filled(cv, (dst) => cv.cvtColor(src, dst, cv.COLOR_RGBA2RGB));
  const [from, to] = [src.data, rgb.data];
  for (let i = 0, j = 0; i < from.length; i += 4, j += 3) {
    const alpha = from[i + 3];
    if (alpha === 255) continue;
    for (let c = 0; c < 3; ++c) to[j + c] = Math.floor((255 * 255 - (255 - from[i + c]) * alpha + 127) / 255);
  }
  return rgb;
}

function requireFinite(record: object, keys: string[], what: string): void {
  for (const key of keys) {
    const value = (record as Record<string, unknown>)[key];
    if (typeof value !== "number" || !Number.isFinite(value)) throw new Error(`${what}: ${key} is not a number`);
  }
}

// ---- adjustments

// The operator's adjustments; throws on any failure (the print must not go on without them).
export function applyAdjustments(cv: OpenCV, src: Mat, adjustments: Adjustments): Mat {
  requireFinite(adjustments, ["brightness", "contrast", "saturation"], "Invalid adjustments");
  const gain = clamp(1 + adjustments.contrast / 100, 0, 3);
  const offset = clamp(adjustments.brightness * 2.55, -255, 255);
  let current = copyMat(src);
  try {
    if (gain !== 1 || offset !== 0) {
      const next = linearColour(cv, current, gain, offset);
      current.delete();
      current = next;
    }
    if (adjustments.saturation !== 0) {
      const next = scaleSaturation(cv, current, clamp(1 + adjustments.saturation / 100, 0, 3));
      current.delete();
      current = next;
    }
    return current;
  } catch (error) {
    current.delete();
    throw libraryError(cv, error);
  }
}

// The adjustments dialog's form: a failure is logged and answers an unadjusted copy.
export function adjustImage(cv: OpenCV, src: Mat, adjustments: Adjustments): Mat {
  try {
    return applyAdjustments(cv, src, adjustments);
  } catch (error) {
    console.error("Failed to apply image adjustments:", error);
    return copyMat(src);
  }
}

// ---- size

function interpolationName(cv: OpenCV, interpolation: number): string {
  const names: Array<[number | undefined, string]> = [
    [cv.INTER_AREA, "area"],
    [cv.INTER_LANCZOS4, "Lanczos"],
    [cv.INTER_CUBIC, "bicubic"],
    [cv.INTER_LINEAR, "bilinear"],
    [cv.INTER_NEAREST, "nearest"],
  ];
  return names.find(([value]) => value === interpolation)?.[1] ?? String(interpolation);
}

// Exactly `width` x `height`: area interpolation when either side shrinks, Lanczos (bicubic
// without it) otherwise, unless an interpolation is given; a copy when the size already matches.
export function resizeImage(cv: OpenCV, src: Mat, width: number, height: number, interpolation?: number): Mat {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
    throw new Error(`Invalid image size ${width} x ${height}`);
  }
  if (src.cols === width && src.rows === height) return copyMat(src);
  const chosen =
    interpolation ??
    (Math.min(width / src.cols, height / src.rows) < 1 ? cv.INTER_AREA : (cv.INTER_LANCZOS4 ?? cv.INTER_CUBIC));
  console.log(
    `Resizing image from ${src.cols}x${src.rows} to ${width}x${height} (${interpolationName(cv, chosen)})`,
  );
  const dst = new cv.Mat();
  try {
    cv.resize(src, dst, new cv.Size(width, height), 0, 0, chosen);
    return dst;
  } catch (error) {
    dst.delete();
    throw libraryError(cv, error);
  }
}

// A copy no longer than `maxSide` on its longer side.
export function downscaleImage(cv: OpenCV, src: Mat, maxSide: number): Mat {
  const longer = Math.max(src.cols, src.rows);
  if (longer <= maxSide) return copyMat(src);
  const factor = maxSide / longer;
  const width = Math.max(1, Math.round(src.cols * factor));
  const height = Math.max(1, Math.round(src.rows * factor));
  return resizeImage(cv, src, width, height, cv.INTER_AREA);
}

// Turns the picture counter-clockwise (as displayed) by `angle` degrees about (width / 2,
// height / 2), keeping its size; what comes from outside is transparent black.
export function rotateImage(cv: OpenCV, src: Mat, angle: number): Mat {
  if (!Number.isFinite(angle)) throw new Error("Invalid rotation angle");
  return withTemporaries((keep) => {
    const matrix = keep(cv.getRotationMatrix2D(new cv.Point(src.cols / 2, src.rows / 2), angle, 1));
    const dst = new cv.Mat();
    try {
      cv.warpAffine(src, dst, matrix, new cv.Size(src.cols, src.rows), cv.INTER_LINEAR, cv.BORDER_CONSTANT, new cv.Scalar(0, 0, 0, 0));
      return dst;
    } catch (error) {
      dst.delete();
      throw libraryError(cv, error);
    }
  });
}

// The rectangle of `src` centred on `centre` (in the image's continuous coordinates, where pixel
// (0, 0) spans 0..1), `size` pixels large and turned clockwise as displayed by `degrees`, as an
// upright image of that size. Bilinear, with the edge pixels repeated beyond the image, so that no
// colour from outside the photo bleeds into the turned edges.
export function turnedRectangle(cv: OpenCV, src: Mat, centre: Point<number>, size: Size<number>, degrees: number): Mat {
  if (![centre.x, centre.y, degrees].every(Number.isFinite)) throw new Error("Invalid turned rectangle");
  if (!Number.isInteger(size.width) || !Number.isInteger(size.height) || size.width < 1 || size.height < 1) {
    throw new Error(`Invalid image size ${size.width} x ${size.height}`);
  }
  const radians = (degrees * Math.PI) / 180;
  const [cos, sin] = [Math.cos(radians), Math.sin(radians)];
  // Where each result pixel's centre comes from in the image, in pixel indices.
  const dx = 0.5 - size.width / 2;
  const dy = 0.5 - size.height / 2;
  const inverse = [cos, sin, centre.x - 0.5 + cos * dx + sin * dy, -sin, cos, centre.y - 0.5 - sin * dx + cos * dy];
  return withTemporaries((keep) => {
    const matrix = keep(cv.matFromArray(2, 3, cv.CV_64F, inverse));
    const dst = new cv.Mat();
    try {
      cv.warpAffine(src, dst, matrix, new cv.Size(size.width, size.height), cv.INTER_LINEAR | cv.WARP_INVERSE_MAP, cv.BORDER_REPLICATE, new cv.Scalar());
      return dst;
    } catch (error) {
      dst.delete();
      throw libraryError(cv, error);
    }
  });
}

// ---- measures

function meanAndDeviation(cv: OpenCV, src: Mat): { mean: number[]; deviation: number[] } {
  return withTemporaries((keep) => {
    const mean = keep(new cv.Mat());
    const deviation = keep(new cv.Mat());
    cv.meanStdDev(src, mean, deviation);
    return { mean: Array.from(mean.data64F), deviation: Array.from(deviation.data64F) };
  });
}

// Brightness, contrast and saturation as fractions of 255, from the HSV value and saturation.
export function analyzeImage(cv: OpenCV, src: Mat): AnalysisResult {
  return withTemporaries((keep) => {
    const hsv = keep(new cv.Mat());
    cv.cvtColor(keep(rgbOf(cv, src)), hsv, cv.COLOR_RGB2HSV);
    const { mean, deviation } = meanAndDeviation(cv, hsv);
    return { brightness: mean[2] / 255, contrast: deviation[2] / 255, saturation: mean[1] / 255 };
  });
}

function measureQuality(cv: OpenCV, src: Mat): QualityResult {
  return withTemporaries((keep) => {
    const grey = keep(greyOf(cv, src));
    const laplacian = keep(new cv.Mat());
    cv.Laplacian(grey, laplacian, cv.CV_64F);
    const sharpness = cv.mean(laplacian)[0];
    const { mean, deviation } = meanAndDeviation(cv, grey);
    return {
      sharpness: roundTwoDecimals(sharpness),
      brightness: roundTwoDecimals(mean[0]),
      contrast: roundTwoDecimals(deviation[0]),
    };
  });
}

// Sharpness (the mean of the Laplacian), brightness and contrast of the grey image, two decimals;
// a failure is logged and answers zeros.
export function assessImageQuality(cv: OpenCV, src: Mat): QualityResult {
  try {
    return measureQuality(cv, src);
  } catch (error) {
    console.error("Error in assessImageQuality:", libraryError(cv, error));
    return { sharpness: 0, brightness: 0, contrast: 0 };
  }
}

// ---- automatic enhancement

const NORMALISED_LOW = 10;
const NORMALISED_HIGH = 245;

const isNumberIn = (value: unknown, low: number, high: number): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= low && value <= high;

// Refuses a record that is not one the enhancement could have made (it comes with the photo's
// edits, so from outside).
export function checkEnhancementRecord(value: unknown): EnhancementRecord {
  const fail = (what: string): never => {
    throw new Error(`Invalid enhancement record: ${what}`);
  };
  if (!value || typeof value !== "object") fail("not a record");
  const record = value as Record<string, unknown>;
  if (!isNumberIn(record.gain, 0, 3)) fail("gain");
  if (!isNumberIn(record.offset, -255, 255)) fail("offset");
  if (record.saturationFactor !== null && !isNumberIn(record.saturationFactor, 0, 3)) fail("saturationFactor");
  if (typeof record.sharpen !== "boolean") fail("sharpen");
  if (typeof record.denoise !== "boolean") fail("denoise");
  const range = record.normaliseFrom as { low?: unknown; high?: unknown } | null;
  if (range !== null && (typeof range !== "object" || !isNumberIn(range.low, 0, 255) || !isNumberIn(range.high, 0, 255) || range.high <= range.low)) {
    fail("normaliseFrom");
  }
  return value as EnhancementRecord;
}

// The pixels whose three colour values all lie in 10..245, as a mask.
function midtoneMask(cv: OpenCV, rgb: Mat): Mat {
  return withTemporaries((keep) => {
    const low = keep(new cv.Mat(rgb.rows, rgb.cols, rgb.type(), new cv.Scalar(NORMALISED_LOW, NORMALISED_LOW, NORMALISED_LOW, 0)));
    const high = keep(new cv.Mat(rgb.rows, rgb.cols, rgb.type(), new cv.Scalar(NORMALISED_HIGH, NORMALISED_HIGH, NORMALISED_HIGH, 0)));
    const mask = new cv.Mat();
    try {
      cv.inRange(rgb, low, high, mask);
      return mask;
    } catch (error) {
      mask.delete();
      throw libraryError(cv, error);
    }
  });
}

// The range the mid-tones are stretched from: one minimum and one maximum over a copy in which
// every pixel outside the mask is 0; none when the mask is empty or the copy holds one value.
function measureMidtones(cv: OpenCV, rgb: Mat, mask: Mat): { low: number; high: number } | null {
  if (cv.countNonZero(mask) === 0) return null;
  return withTemporaries((keep) => {
    const masked = keep(cv.Mat.zeros(rgb.rows, rgb.cols, rgb.type()));
    rgb.copyTo(masked, mask);
    const planes = keep(new cv.MatVector());
    cv.split(masked, planes);
    let low = 255;
    let high = 0;
    for (let i = 0; i < planes.size(); ++i) {
      const { minVal, maxVal } = cv.minMaxLoc(keep(planes.get(i)), keep(new cv.Mat()));
      low = Math.min(low, minVal);
      high = Math.max(high, maxVal);
    }
    return high > low ? { low, high } : null;
  });
}

// Stretches the masked pixels from the range to 10..245; the other pixels keep their values. A range
// recorded on another copy of the photo (the canvas's, for the print) may not hold every value of
// this one (finer detail reaches further): a value beyond it ends at the end of 10..245, as the
// copy it was measured on has none beyond, instead of being crushed to black or blown to white.
function stretchMidtones(cv: OpenCV, rgb: Mat, mask: Mat, from: { low: number; high: number }): Mat {
  return withTemporaries((keep) => {
    const scale = (NORMALISED_HIGH - NORMALISED_LOW) / (from.high - from.low);
    const stretch = (v: number) => clamp(NORMALISED_LOW + (v - from.low) * scale, NORMALISED_LOW, NORMALISED_HIGH);
    const table = keep(lookupTable(cv, rgb.channels(), stretch));
    const stretched = keep(applyTable(cv, rgb, table));
    const result = copyMat(rgb);
    try {
      stretched.copyTo(result, mask);
      return result;
    } catch (error) {
      result.delete();
      throw libraryError(cv, error);
    }
  });
}

// The enhancement's sharpening: the 3 x 3 kernel 0, -0.5, 0 / -0.5, 3, -0.5 / 0, -0.5, 0, each value
// then held within the values of its own pixel and its four neighbours. Unbounded, the kernel dips
// far below its neighbours beside a small highlight (and rises above them beside a small dark spot),
// the more the finer the copy it runs on: the print's copy, larger than the canvas's, would print
// dark specks the canvas never shows. Held so, edges are steepened without such halos, on any copy.
function sharpenWithinNeighbours(cv: OpenCV, image: Mat): Mat {
  return withTemporaries((keep) => {
    const kernel = keep(cv.matFromArray(3, 3, cv.CV_32F, [0, -0.5, 0, -0.5, 3, -0.5, 0, -0.5, 0]));
    const cross = keep(cv.getStructuringElement(cv.MORPH_CROSS, new cv.Size(3, 3)));
    const sharpened = filled(cv, (dst) => cv.filter2D(image, dst, -1, kernel));
    try {
      // One bound at a time, each freed at once: a print's copy is large.
      for (const [bound, hold] of [
        [cv.erode, cv.max],
        [cv.dilate, cv.min],
      ] as const) {
        const limit = filled(cv, (dst) => bound(image, dst, cross));
        try {
          hold(sharpened, limit, sharpened);
        } finally {
          limit.delete();
        }
      }
      return sharpened;
    } catch (error) {
      sharpened.delete();
      throw libraryError(cv, error);
    }
  });
}

// The decisions of the enhancement's steps for an image, from its analysis and quality.
function decideEnhancement(cv: OpenCV, src: Mat, options: EnhancementOptions): Omit<EnhancementRecord, "normaliseFrom"> {
  const analysis = analyzeImage(cv, src);
  console.log("Auto Enhance: Image analysis", analysis);
  const quality = assessImageQuality(cv, src);
  const dB = clamp(options.targetBrightness - analysis.brightness, -0.3, 0.3);
  const dC = clamp(options.targetContrast - analysis.contrast, -0.3, 0.3);
  const changesSaturation = Math.abs(options.targetSaturation - analysis.saturation) > 0.05;
  return {
    gain: 1 + 1.5 * dC,
    offset: dB * 255 * 0.5,
    saturationFactor: changesSaturation ? clamp(options.targetSaturation / Math.max(analysis.saturation, 0.01), 0.7, 1.3) : null,
    sharpen: options.sharpen && quality.sharpness < 0.3,
    denoise: options.denoise && quality.sharpness < 0.2,
  };
}

// The enhancement's steps with the given decisions, or with the image's own (measured on the way)
// when none are given; answers the opaque RGB image and the decisions it applied. Throws on any
// failure.
export function applyEnhancement(
  cv: OpenCV,
  src: Mat,
  options: EnhancementOptions,
  normalise: boolean,
  given?: EnhancementRecord,
): { image: Mat; record: EnhancementRecord } {
  const decided = given ?? decideEnhancement(cv, src, options);
  let current = rgbOf(cv, src);
  const step = (next: (image: Mat) => Mat) => {
    const replaced = next(current);
    current.delete();
    current = replaced;
  };
  try {
    step((image) => linearColour(cv, image, decided.gain, decided.offset));
    const factor = decided.saturationFactor;
    if (factor !== null) step((image) => scaleSaturation(cv, image, factor));
    if (decided.sharpen) step((image) => sharpenWithinNeighbours(cv, image));
    if (decided.denoise) {
      step((image) => filled(cv, (smoothed) => cv.bilateralFilter(image, smoothed, 3, 25, 25)));
    }
    let normaliseFrom: EnhancementRecord["normaliseFrom"] = null;
    if (normalise) {
      const mask = midtoneMask(cv, current);
      try {
        normaliseFrom = given ? given.normaliseFrom : measureMidtones(cv, current, mask);
        const range = normaliseFrom;
        if (range) step((image) => stretchMidtones(cv, image, mask, range));
      } finally {
        mask.delete();
      }
    }
    return { image: current, record: { ...decided, normaliseFrom } };
  } catch (error) {
    current.delete();
    throw libraryError(cv, error);
  }
}

// The automatic enhancement: an opaque RGB result. The page normalises the mid-tones as a last
// step, the worker does not. A failure throws: an unenhanced copy would be shown and printed as
// if it were enhanced.
export function enhanceImage(cv: OpenCV, src: Mat, options: EnhancementOptions, normalise: boolean): Mat {
  const { image } = applyEnhancement(cv, src, options, normalise);
  console.log("Auto Enhance: Enhancement completed successfully");
  return image;
}
