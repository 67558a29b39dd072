// The messages between the page and the image worker, and what the worker does with one request.
// The worker's own script only adds the library loading and the image decoding and encoding.

import type { EnhancementRecord, OperationState } from "../types";
import { libraryErrorText, type Mat, type OpenCV } from "./opencv";
import {
  analyzeImage,
  assessImageQuality,
  DEFAULT_ENHANCEMENT,
  enhanceImage,
  rgbaOf,
  type AnalysisResult,
  type EnhancementOptions,
  type QualityResult,
} from "./operations";

// The Part's three, and the editor's own (lib/editor/editorRequests.ts), which the worker's script
// serves before these.
export type WorkerRequestType = "enhance" | "analyze" | "assess" | "replay" | "measure";

// An image's RGBA pixels as they are, which the worker takes without decoding anything.
export interface RawImage {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export interface WorkerRequestData {
  src: string | Mat | RawImage;
  options?: EnhancementOptions;
  edits?: OperationState;
}

const isRawImage = (value: unknown): value is RawImage => {
  const image = value as RawImage | null;
  return (
    !!image &&
    typeof image === "object" &&
    Number.isInteger(image.width) &&
    Number.isInteger(image.height) &&
    image.width > 0 &&
    image.height > 0 &&
    image.data instanceof Uint8ClampedArray &&
    image.data.length === image.width * image.height * 4
  );
};

// The RGBA pixels of a matrix, copied out of the library's memory.
export function rawImageOfMat(cv: OpenCV, mat: Mat): RawImage {
  const rgba = rgbaOf(cv, mat);
  try {
    return { width: rgba.cols, height: rgba.rows, data: new Uint8ClampedArray(rgba.data) };
  } finally {
    rgba.delete();
  }
}

// A four-channel matrix of the pixels, the caller's.
export function rawImageMat(cv: OpenCV, image: RawImage): Mat {
  if (!isRawImage(image)) throw new Error("The request carries no image");
  const mat = new cv.Mat(image.height, image.width, cv.CV_8UC4);
  mat.data.set(image.data);
  return mat;
}

export interface WorkerRequest {
  type: string;
  data: WorkerRequestData;
  id: string;
}

export type WorkerReply =
  | { type: "success"; data: unknown; id: string }
  | { type: "error"; error: string; id: string };

// The one error reply of the worker: the failure's message (the image library throws numbers,
// which its own words replace), or "Unknown error" when it has none.
export function errorReply(id: string, error: unknown, cv?: OpenCV): WorkerReply {
  const text = typeof error === "number" || error instanceof Error ? libraryErrorText(cv, error) : typeof error === "string" ? error : "";
  return { type: "error", error: text || "Unknown error", id };
}

// The reply to a request whose answer `work` gives.
export async function replyTo(id: string, work: () => unknown, cv?: OpenCV): Promise<WorkerReply> {
  try {
    return { type: "success", data: await work(), id };
  } catch (error) {
    return errorReply(id, error, cv);
  }
}

export interface WorkerAnswers {
  enhance: string;
  analyze: AnalysisResult;
  assess: QualityResult;
  replay: RawImage;
  measure: EnhancementRecord;
}

// How the worker turns a data URL into an RGBA matrix and a matrix into a PNG data URL.
export interface WorkerCodec {
  decode(cv: OpenCV, dataUrl: string): Promise<Mat>;
  encodePng(cv: OpenCV, mat: Mat): Promise<string>;
}

const KNOWN_TYPES: readonly string[] = ["enhance", "analyze", "assess"];

// Serves one request: the worker's enhancement has no normalisation step.
export async function serveWorkerRequest(cv: OpenCV | undefined, request: WorkerRequest, codec: WorkerCodec): Promise<WorkerReply> {
  const { type, data, id } = request;
  try {
    if (!KNOWN_TYPES.includes(type)) throw new Error(`Unknown worker message type: ${type}`);
    if (!cv) throw new Error("Image Library is not loaded in worker");
    const src = data?.src;
    if (typeof src !== "string" && !isRawImage(src)) throw new Error("The request carries no image");
    const image = typeof src === "string" ? await codec.decode(cv, src) : rawImageMat(cv, src);
    try {
      let answer: unknown;
      if (type === "analyze") answer = analyzeImage(cv, image);
      else if (type === "assess") answer = assessImageQuality(cv, image);
      else {
        // "enhance": one of the worker's three named requests (the editor measures its enhancement instead).
        const enhanced = enhanceImage(cv, image, { ...DEFAULT_ENHANCEMENT, ...data.options }, false);
        try {
          answer = await codec.encodePng(cv, enhanced);
        } finally {
          enhanced.delete();
        }
      }
      return { type: "success", data: answer, id };
    } finally {
      image.delete();
    }
  } catch (error) {
    return errorReply(id, error);
  }
}

// Base64 of bytes, built through a text of one character per byte in pieces of 32,768 bytes so
// that no single call gets too many arguments.
export function bytesToBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += 32_768) {
    pieces.push(String.fromCharCode(...bytes.subarray(start, start + 32_768)));
  }
  return btoa(pieces.join(""));
}
