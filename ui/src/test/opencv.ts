// The same build of the image library as the page's, loaded in Node for the unit tests, and small
// helpers to make and read matrices of known pixels.
import { createRequire } from "node:module";

import type { LibraryHolder, Mat, OpenCV } from "../lib/imaging/opencv";

let loading: Promise<LibraryHolder> | undefined;

export function loadOpenCV(): Promise<LibraryHolder> {
  // Required as Node's own CommonJS module: an import would hand over the module object, a
  // thenable, and never settle.
  loading ??= new Promise((resolve) => {
    const cv = createRequire(import.meta.url)("@techstark/opencv-js") as OpenCV & { onRuntimeInitialized?: () => void };
    if (typeof cv.Mat === "function") resolve({ cv });
    else cv.onRuntimeInitialized = () => resolve({ cv });
  });
  return loading;
}

export type Rgba = [number, number, number, number];

// A width x height RGBA matrix filled by `colour(x, y)`.
export function rgbaMat(cv: OpenCV, width: number, height: number, colour: (x: number, y: number) => Rgba): Mat {
  const mat = new cv.Mat(height, width, cv.CV_8UC4);
  const data = mat.data;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) data.set(colour(x, y), (y * width + x) * 4);
  }
  return mat;
}

export function uniformMat(cv: OpenCV, width: number, height: number, colour: Rgba): Mat {
  return new cv.Mat(height, width, cv.CV_8UC4, new cv.Scalar(...colour));
}

// The pixel at (x, y) of a continuous 8-bit matrix.
export function pixel(mat: Mat, x: number, y: number): number[] {
  const channels = mat.channels();
  const start = (y * mat.cols + x) * channels;
  return Array.from(mat.data.subarray(start, start + channels));
}

// The distinct pixels of a matrix (or of its rectangle), as "r,g,b,a" texts.
export function distinctPixels(mat: Mat, x0 = 0, y0 = 0, width = mat.cols, height = mat.rows): Set<string> {
  const found = new Set<string>();
  for (let y = y0; y < y0 + height; ++y) {
    for (let x = x0; x < x0 + width; ++x) found.add(pixel(mat, x, y).join(","));
  }
  return found;
}

// Runs `body` and frees every matrix it registered, even when an expectation fails.
export function using<T>(body: (track: <M extends Mat>(mat: M) => M) => T): T {
  const mats: Mat[] = [];
  try {
    return body((mat) => {
      mats.push(mat);
      return mat;
    });
  } finally {
    for (const mat of mats) if (!mat.isDeleted()) mat.delete();
  }
}

// Whether two matrices hold the same bytes.
export function sameBytes(a: Mat, b: Mat): boolean {
  // `data` makes a new view at each reading: take each once.
  const [left, right] = [a.data, b.data];
  if (left.length !== right.length) return false;
  for (let i = 0; i < left.length; ++i) if (left[i] !== right[i]) return false;
  return true;
}

// The library with one of its functions failing (when `when` holds for the call's arguments), as
// the library does when its memory runs out midway.
export function failingLibrary(cv: OpenCV, name: string, when: (...args: unknown[]) => boolean = () => true): OpenCV {
  return new Proxy(cv, {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver);
      if (key !== name) return value;
      return (...args: unknown[]) => {
        if (when(...args)) throw new Error(`${name} ran out of memory`);
        return (value as (...a: unknown[]) => unknown).apply(target, args);
      };
    },
  });
}
