// The page's image operations: the operations of ./operations on the page's own library, each
// refused while the library is not ready, plus reading images into matrices and writing matrices
// out as data URLs through the page's canvas. Analysis, assessment and enhancement go to the
// image worker first (./editorWorker) and fall back to these.

import type { Adjustments } from "../types";
import { getImageLibrary, isOpenCVReady } from "./imageLibraryLoader";
import { imageDataOf, isLiveMat, libraryError, libraryErrorText, type Mat, type OpenCV } from "./opencv";
import * as operations from "./operations";
import type { RawImage } from "./workerProtocol";
import { CANVAS_MAX_AREA } from "./webViewLimits";

export type { QualityResult } from "./operations";

function readyLibrary(): OpenCV {
  if (!isOpenCVReady()) throw new Error("Image Library is not ready");
  return getImageLibrary();
}

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("Cannot get canvas context");
  return context;
}

// Frees a canvas's pixels at once instead of waiting for the collector.
export function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
  canvas.remove();
}

function canvasToMat(cv: OpenCV, canvas: HTMLCanvasElement, failure: string): Mat {
  try {
    const mat = cv.imread(canvas);
    if (mat && !mat.empty()) return mat;
    mat?.delete();
  } catch {
    // read the pixels directly below
  }
  try {
    const pixels = context2d(canvas).getImageData(0, 0, canvas.width, canvas.height);
    return cv.matFromImageData(pixels);
  } catch (error) {
    if (error instanceof Error && error.message === "Cannot get canvas context") throw error;
    throw new Error(failure, { cause: error });
  }
}

// A four-channel RGBA matrix of an image element's pixels (at its natural size) or a canvas's.
export function imageToMat(source: HTMLImageElement | HTMLCanvasElement): Mat {
  if (source instanceof HTMLCanvasElement) return canvasToMat(readyLibrary(), source, "Failed to create Mat from canvas");
  return imageRegionToMat(source, { x: 0, y: 0, width: source.naturalWidth, height: source.naturalHeight });
}

// A four-channel RGBA matrix of a rectangle of an image element, in its natural pixels.
function imageRegionToMat(image: HTMLImageElement, rect: { x: number; y: number; width: number; height: number }): Mat {
  const cv = readyLibrary();
  // Beyond the web view's canvas area drawing silently does nothing: the matrix would be blank.
  if (rect.width * rect.height > CANVAS_MAX_AREA) {
    throw new Error(`The image of ${rect.width} x ${rect.height} pixels is larger than the web view can read (at most ${CANVAS_MAX_AREA} pixels)`);
  }
  const canvas = document.createElement("canvas");
  try {
    canvas.width = rect.width;
    canvas.height = rect.height;
    context2d(canvas).drawImage(image, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
    return canvasToMat(cv, canvas, "Failed to create Mat from image canvas");
  } finally {
    releaseCanvas(canvas);
  }
}

// Draws the matrix into the canvas, which takes its size. The pixels are handed over as a view of
// the library's memory, so no second copy is made.
export function drawMatInto(mat: Mat, canvas: HTMLCanvasElement): void {
  const cv = readyLibrary();
  if (!isLiveMat(mat)) throw new Error("Mat object is invalid or deleted");
  const rgba = operations.rgbaOf(cv, mat);
  try {
    if (canvas.width !== rgba.cols) canvas.width = rgba.cols;
    if (canvas.height !== rgba.rows) canvas.height = rgba.rows;
    context2d(canvas).putImageData(imageDataOf(rgba), 0, 0);
  } catch (error) {
    throw libraryError(cv, error);
  } finally {
    rgba.delete();
  }
}

function matToCanvas(mat: Mat): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  try {
    drawMatInto(mat, canvas);
    return canvas;
  } catch (error) {
    releaseCanvas(canvas);
    throw error;
  }
}

// The canvas as a data URL; the canvas is released afterwards. A canvas larger than the web view
// can hold draws nothing and answers an empty URL ("data:,") with only a console warning, so that
// answer is refused here.
function canvasToDataURL(canvas: HTMLCanvasElement, type: string, quality: number): string {
  try {
    const url = canvas.toDataURL(type, quality);
    if (!url.startsWith("data:image/") || url.indexOf(",") === url.length - 1) {
      throw new Error(`the web view could not encode an image of ${canvas.width} x ${canvas.height} pixels`);
    }
    return url;
  } finally {
    releaseCanvas(canvas);
  }
}

// A data URL of the matrix in the given type and quality. JPEG has no transparency: transparent
// pixels come out black there.
export function matToDataURL(mat: Mat, type = "image/jpeg", quality = 0.9): string {
  const cv = readyLibrary();
  if (!isLiveMat(mat)) throw new Error("Mat object is invalid or deleted");
  try {
    return canvasToDataURL(matToCanvas(mat), type, quality);
  } catch (error) {
    console.error("matToDataURL failed:", error);
    throw new Error(`Failed to convert Mat to DataURL: ${libraryErrorText(cv, error)}`, { cause: error });
  }
}

// A new canvas with the image drawn on it brought down to at most `maxSide` pixels a side (never
// enlarged), over `background` when one is given; null when the web view gives no 2-D context.
export function scaledCanvas(image: HTMLImageElement, maxSide: number, background?: string): HTMLCanvasElement | null {
  const scale = Math.min(1, maxSide / Math.max(image.naturalWidth, image.naturalHeight));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(image.naturalWidth * scale));
  canvas.height = Math.max(1, Math.round(image.naturalHeight * scale));
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.imageSmoothingQuality = "high";
  if (background) {
    context.fillStyle = background;
    context.fillRect(0, 0, canvas.width, canvas.height);
  }
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  return canvas;
}

// A data URL of RGBA pixels as they are, in the given type and quality.
export function rawImageToDataURL(image: RawImage, type = "image/jpeg", quality = 0.9): string {
  const canvas = document.createElement("canvas");
  try {
    canvas.width = image.width;
    canvas.height = image.height;
    context2d(canvas).putImageData(new ImageData(new Uint8ClampedArray(image.data), image.width, image.height), 0, 0);
  } catch (error) {
    releaseCanvas(canvas);
    throw error;
  }
  return canvasToDataURL(canvas, type, quality);
}

// Loads an image element from a URL and waits until it is decoded.
export function loadImageElement(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      if (image.naturalWidth > 0 && image.naturalHeight > 0) resolve(image);
      else reject(new Error("The image has no pixels"));
    };
    image.onerror = () => reject(new Error("The image cannot be decoded"));
    image.src = url;
  });
}

export const downscaleImage = (mat: Mat, maxSide: number): Mat => operations.downscaleImage(readyLibrary(), mat, maxSide);
export const analyzeImage = (mat: Mat): operations.AnalysisResult => operations.analyzeImage(readyLibrary(), mat);
export const assessImageQuality = (mat: Mat): operations.QualityResult => operations.assessImageQuality(readyLibrary(), mat);

// The rest of the named image operations in the page's form; the page's own edits run in
// operations.ts, so nothing here calls these four.
// ts-unused-exports:disable-next-line
export const adjustImage = (mat: Mat, adjustments: Adjustments): Mat => operations.adjustImage(readyLibrary(), mat, adjustments);
// ts-unused-exports:disable-next-line
export const resizeImage = (mat: Mat, width: number, height: number, interpolation?: number): Mat =>
  operations.resizeImage(readyLibrary(), mat, width, height, interpolation);
// ts-unused-exports:disable-next-line
export const rotateImage = (mat: Mat, angle: number): Mat => operations.rotateImage(readyLibrary(), mat, angle);
// ts-unused-exports:disable-next-line
export const enhanceImage = (mat: Mat, options: operations.EnhancementOptions = operations.DEFAULT_ENHANCEMENT): Mat =>
  operations.enhanceImage(readyLibrary(), mat, options, true);
