// The image worker: loads its own copy of the image library on the first message and serves, by
// one table from message type to handler, the analysis, the quality assessment, the enhancement,
// the editor's drawing and measure, and the print composition off the page's thread.
import libraryScriptUrl from "@techstark/opencv-js/dist/opencv.js?url";

import { canvasPage, releaseOffscreenCanvas } from "../lib/composition/canvasPage";
import { checkDecodedPhoto, UNDECODABLE_PHOTO } from "../lib/composition/composePage";
import { PAGE_JPEG_QUALITY, serveComposeRequest, type ComposeRequest, type CompositionIo } from "../lib/composition/composeRequest";
import { printStoredPhoto, type NativeRoad, type PrintRequest } from "../lib/composition/printRequest";
import { serveEditorRequest, type EditorRequest } from "../lib/editor/editorRequests";
import type { Rect, Size } from "../lib/geometry/units";
import type { LibraryHolder, Mat, OpenCV } from "../lib/imaging/opencv";
import { rgbaOf } from "../lib/imaging/operations";
import { bytesToBase64, replyTo, serveWorkerRequest, type WorkerCodec, type WorkerReply, type WorkerRequest } from "../lib/imaging/workerProtocol";

interface WorkerScope {
  cv?: OpenCV & { onRuntimeInitialized?: () => void };
  importScripts(...urls: string[]): void;
  postMessage(message: WorkerReply): void;
  onmessage: ((event: MessageEvent<Request>) => void) | null;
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
  const context = new OffscreenCanvas(width, height).getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("Cannot get offscreen canvas context");
  return context;
}

// The pixels of a rectangle of the bitmap, `size` large, as an RGBA matrix.
function bitmapPixels(cv: OpenCV, bitmap: ImageBitmap, rect: Rect<number>, size: Size<number> = rect): Mat {
  const context = offscreenContext(size.width, size.height);
  try {
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, rect.x, rect.y, rect.width, rect.height, 0, 0, size.width, size.height);
    return cv.matFromImageData(context.getImageData(0, 0, size.width, size.height));
  } finally {
    releaseOffscreenCanvas(context.canvas);
  }
}

// The longer side of the whole photo's look-over for damage.
const CHECK_SIDE = 512;

// The photo is decoded once, whole, by the web view; the composition reads its rectangles.
function compositionIo(cv: OpenCV): CompositionIo<OffscreenCanvas> {
  return {
    async decode(source, mimeType) {
      let bitmap: ImageBitmap;
      try {
        bitmap = await createImageBitmap(await (await fetch(source)).blob());
      } catch {
        throw new Error(UNDECODABLE_PHOTO);
      }
      try {
        // A damaged file decodes to its full size but (partly) transparent: looked for once on
        // the whole photo brought down, not on each piece, where a PNG may well be transparent.
        const scale = Math.min(1, CHECK_SIDE / Math.max(bitmap.width, bitmap.height));
        const size = { width: Math.max(1, Math.round(bitmap.width * scale)), height: Math.max(1, Math.round(bitmap.height * scale)) };
        const overview = bitmapPixels(cv, bitmap, { x: 0, y: 0, width: bitmap.width, height: bitmap.height }, size);
        try {
          checkDecodedPhoto(overview, mimeType);
        } finally {
          overview.delete();
        }
      } catch (error) {
        bitmap.close();
        throw error;
      }
      return {
        width: bitmap.width,
        height: bitmap.height,
        read: (rect) => bitmapPixels(cv, bitmap, rect),
        doneReading: () => bitmap.close(),
        release: () => bitmap.close(),
      };
    },
    makePage: canvasPage(cv),
    async encode(canvas) {
      try {
        const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: PAGE_JPEG_QUALITY });
        if (!blob || blob.size === 0 || blob.type !== "image/jpeg") {
          throw new Error(`the web view could not encode an image of ${canvas.width} x ${canvas.height} pixels`);
        }
        return "data:image/jpeg;base64," + bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
      } finally {
        releaseOffscreenCanvas(canvas);
      }
    },
  };
}

// The native side's requests, answered with its JSON or failed with its error text.
async function nativeAnswer(response: Response): Promise<unknown> {
  const text = await response.text();
  let value: unknown;
  try {
    value = text ? JSON.parse(text) : null;
  } catch {
    throw new Error(`The native side answered ${response.status} with no record`);
  }
  if (!response.ok) throw new Error((value as { error?: string } | null)?.error ?? `The native side answered ${response.status}`);
  return value;
}

const nativeRoad: NativeRoad = {
  json: async (path, body) =>
    nativeAnswer(await fetch(new URL(path, scope.location.href), body === undefined ? undefined : { method: "POST", body })),
  async bytes(path) {
    const response = await fetch(new URL(path, scope.location.href));
    if (!response.ok) await nativeAnswer(response);
    return response.arrayBuffer();
  },
};

// Sent once the worker is made, so that the library is loaded before the first real request.
interface WarmRequest {
  type: "warm";
  id: string;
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

type Request = WorkerRequest | ComposeRequest | PrintRequest | EditorRequest | WarmRequest;
type Handler = (cv: OpenCV | undefined, request: Request) => WorkerReply | Promise<WorkerReply>;

// What the worker does with each type of message; every other type (the image library's three
// named requests, and any unknown one, which is refused by name) goes to `serveWorkerRequest`.
const handlers: Record<string, Handler> = {
  warm: (cv, { id }) => ({ type: "success", data: cv !== undefined, id }),
  print: (cv, request) => replyTo(request.id, () => printStoredPhoto(cv, (request as PrintRequest).data, nativeRoad), cv),
  replay: (cv, request) => serveEditorRequest(cv, request as EditorRequest),
  measure: (cv, request) => serveEditorRequest(cv, request as EditorRequest),
  compose: (cv, request) => serveComposeRequest(cv, request as ComposeRequest, compositionIo),
};
const libraryRequest: Handler = (cv, request) => serveWorkerRequest(cv, request as WorkerRequest, codec);

scope.onmessage = (event) => {
  void (async () => {
    const holder = await loadLibrary();
    const request = event.data;
    const type = request?.type;
    const handler = typeof type === "string" && Object.hasOwn(handlers, type) ? handlers[type] : libraryRequest;
    scope.postMessage(await handler(holder?.cv, request));
  })();
};
