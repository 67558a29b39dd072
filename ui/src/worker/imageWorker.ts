// The image worker: loads its own copy of the image library on the first message and serves the
// analysis, the quality assessment and the enhancement off the page's thread.
import libraryScriptUrl from "@techstark/opencv-js/dist/opencv.js?url";

import type { LibraryHolder, Mat, OpenCV } from "../lib/imaging/opencv";
import { rgbaOf } from "../lib/imaging/operations";
import { bytesToBase64, serveWorkerRequest, type WorkerCodec, type WorkerReply, type WorkerRequest } from "../lib/imaging/workerProtocol";

interface WorkerScope {
  cv?: OpenCV & { onRuntimeInitialized?: () => void };
  importScripts(...urls: string[]): void;
  postMessage(message: WorkerReply): void;
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  location: { href: string };
}
const scope = self as unknown as WorkerScope;

let library: Promise<LibraryHolder | undefined> | undefined;

// Every message waits on the one import; the module object is only passed inside a holder.
function loadLibrary(): Promise<LibraryHolder | undefined> {
  library ??= new Promise((resolve) => {
    try {
      scope.importScripts(new URL(libraryScriptUrl, scope.location.href).href);
    } catch (error) {
      console.error("Image worker: the Image Library could not be loaded:", error);
      resolve(undefined);
      return;
    }
    const module = scope.cv;
    if (!module) resolve(undefined);
    else if (typeof module.Mat === "function") resolve({ cv: module });
    else module.onRuntimeInitialized = () => resolve({ cv: module });
  });
  return library;
}

function offscreenContext(width: number, height: number): OffscreenCanvasRenderingContext2D {
  const context = new OffscreenCanvas(width, height).getContext("2d");
  if (!context) throw new Error("Cannot get offscreen canvas context");
  return context;
}

const codec: WorkerCodec = {
  async decode(cv: OpenCV, dataUrl: string): Promise<Mat> {
    const bitmap = await createImageBitmap(await (await fetch(dataUrl)).blob());
    try {
      const context = offscreenContext(bitmap.width, bitmap.height);
      context.drawImage(bitmap, 0, 0);
      const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height);
      if (typeof cv.matFromImageData === "function") return cv.matFromImageData(pixels);
      const mat = new cv.Mat(pixels.height, pixels.width, cv.CV_8UC4);
      mat.data.set(pixels.data);
      return mat;
    } finally {
      bitmap.close();
    }
  },
  async encodePng(cv: OpenCV, mat: Mat): Promise<string> {
    const rgba = rgbaOf(cv, mat);
    try {
      const context = offscreenContext(rgba.cols, rgba.rows);
      context.putImageData(new ImageData(new Uint8ClampedArray(rgba.data), rgba.cols, rgba.rows), 0, 0);
      const blob = await context.canvas.convertToBlob({ type: "image/png" });
      return "data:image/png;base64," + bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
    } finally {
      rgba.delete();
    }
  },
};

scope.onmessage = (event) => {
  void (async () => {
    const holder = await loadLibrary();
    scope.postMessage(await serveWorkerRequest(holder?.cv, event.data, codec));
  })();
};
