// The image library's types and the few helpers every piece of the pipeline shares: wording its
// errors and freeing its matrices.
//
// The library's module object is a "thenable" (it has a `then` method): awaiting it, resolving a
// promise with it or returning it from an async function never settles. It is therefore only ever
// handed over inside a plain holder object.

import type * as OpenCVModule from "@techstark/opencv-js";

export type OpenCV = typeof OpenCVModule;
export type Mat = OpenCVModule.Mat;

export interface LibraryHolder {
  cv: OpenCV;
}

// The library throws its own exceptions as numbers (pointers into its memory); their text is only
// reachable through the library.
export function libraryErrorText(cv: OpenCV | undefined, error: unknown): string {
  if (typeof error === "number") {
    try {
      const text = (cv as unknown as { exceptionFromPtr?: (p: number) => { msg?: string } })?.exceptionFromPtr?.(error)?.msg;
      if (text) return text.trim();
    } catch {
      // fall through to the bare number
    }
    return `Image Library error ${error}`;
  }
  if (error instanceof Error) return error.message;
  return String(error);
}

// An Error carrying the library's own text, for rethrowing what the library threw.
export function libraryError(cv: OpenCV | undefined, error: unknown): Error {
  return error instanceof Error ? error : new Error(libraryErrorText(cv, error));
}

// True for a matrix that exists and has not been freed.
export function isLiveMat(value: unknown): value is Mat {
  if (!value || typeof value !== "object") return false;
  const mat = value as { isDeleted?: () => boolean; cols?: unknown };
  if (typeof mat.cols !== "number" && typeof mat.isDeleted !== "function") return false;
  try {
    return typeof mat.isDeleted === "function" ? !mat.isDeleted() : true;
  } catch {
    return false;
  }
}

// Frees the matrices (and other library objects) that are still alive.
function free(...objects: Array<{ delete(): void; isDeleted?(): boolean } | null | undefined>): void {
  for (const object of objects) {
    if (!object) continue;
    if (typeof object.isDeleted === "function" && object.isDeleted()) continue;
    object.delete();
  }
}

// Runs `body` with a list that collects temporaries; every collected object is freed when the body
// ends, whether it returned or threw. The body's answer is the caller's to free.
export function withTemporaries<T>(body: (keep: <M extends { delete(): void }>(object: M) => M) => T): T {
  const temporaries: Array<{ delete(): void; isDeleted?(): boolean }> = [];
  try {
    return body((object) => {
      temporaries.push(object);
      return object;
    });
  } finally {
    free(...temporaries);
  }
}

// A deep copy. The matrix's own `clone` is the binding layer's, which only makes a second handle
// to the same matrix; the library's copy is exposed as `mat_clone`.
export function copyMat(mat: Mat): Mat {
  return (mat as unknown as { mat_clone(): Mat }).mat_clone();
}

// The pixels of an RGBA matrix as image data: a view of the library's memory, valid until the
// library allocates again.
export function imageDataOf(rgba: Mat): ImageData {
  const bytes = rgba.data;
  return new ImageData(new Uint8ClampedArray(bytes.buffer as ArrayBuffer, bytes.byteOffset, bytes.byteLength), rgba.cols, rgba.rows);
}
