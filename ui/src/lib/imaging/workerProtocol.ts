// The messages between the page and the image worker, and what the worker does with one request.
// The worker's own script only adds the library loading and the image decoding and encoding.

import type { Mat, OpenCV } from "./opencv";
import {
  analyzeImage,
  assessImageQuality,
  DEFAULT_ENHANCEMENT,
  enhanceImage,
  type AnalysisResult,
  type EnhancementOptions,
  type QualityResult,
} from "./operations";

export type WorkerRequestType = "enhance" | "analyze" | "assess";

export interface WorkerRequestData {
  src: string | Mat;
  options?: EnhancementOptions;
}

export interface WorkerRequest {
  type: string;
  data: WorkerRequestData;
  id: string;
}

export type WorkerReply =
  | { type: "success"; data: unknown; id: string }
  | { type: "error"; error: string; id: string };

export interface WorkerAnswers {
  enhance: string;
  analyze: AnalysisResult;
  assess: QualityResult;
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
    if (typeof data?.src !== "string") throw new Error("The request carries no image");
    const image = await codec.decode(cv, data.src);
    try {
      let answer: unknown;
      if (type === "analyze") answer = analyzeImage(cv, image);
      else if (type === "assess") answer = assessImageQuality(cv, image);
      else {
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
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    return { type: "error", error: message || "Unknown error", id };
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
