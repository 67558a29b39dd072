// The print composition as the image worker serves it: one request carries the stored photo, the
// edits, the settings and the frame; the answer is the page as a JPEG data URL, or the failure's
// text as the print flow shows it ("Print failed: ..."). The decoding, the page's canvas and the
// encoding are the worker's (`CompositionIo`); the unit tests pass matrices instead.

import { libraryErrorText, type OpenCV } from "../imaging/opencv";
import { replyTo, type WorkerReply } from "../imaging/workerProtocol";
import type { OperationState, PrintSettings } from "../types";
import { checkOperationState, composePage, type PageFactory, type PhotoSource } from "./composePage";
import type { MarkFrame } from "../geometry/print";

export const PAGE_JPEG_QUALITY = 0.95;
export const LIBRARY_MISSING = "The Image Library could not be loaded, so the page cannot be composed";
// A composing worker that stopped, with the reason the web view gives.
export const workerStopped = (reason: string) => new Error(`The page could not be composed: the image worker stopped (${reason})`);

// What a page is composed from besides the photo: its edits, the print settings and the frame.
export interface PageChoices {
  operationState: OperationState | null | undefined;
  settings: PrintSettings;
  frame: MarkFrame | null | undefined;
}

interface CompositionData extends PageChoices {
  source: string;
}

export interface ComposeRequest {
  type: "compose";
  id: string;
  data: CompositionData;
}

// A decoded photo, read a rectangle at a time until it is released.
interface DecodedPhoto extends PhotoSource {
  release(): void;
}

export interface CompositionIo<Page> {
  // Decodes the data URL; a photo that cannot be decoded (or is damaged) fails with the
  // composition's UNDECODABLE_PHOTO text.
  decode(source: string, mimeType: string): Promise<DecodedPhoto>;
  makePage: PageFactory<Page>;
  // The finished page as a JPEG data URL; the page is freed either way.
  encode(page: Page): Promise<string>;
}

// The image type a photo's data URL names; anything else is refused.
export function sourceMimeType(source: unknown): string {
  const mimeType = /^data:(image\/[\w.+-]+)[;,]/.exec(typeof source === "string" ? source : "")?.[1];
  if (!mimeType) throw new Error("The photo to print is not an image data URL");
  return mimeType;
}

// The library's own words for running out of memory name its source files; the operator gets what
// to do instead.
function compositionFailure(text: string): string {
  if (/Insufficient memory|Failed to allocate|out of memory|memory access out of bounds/i.test(text)) {
    const step = /^[^:]* failed: /.exec(text)?.[0] ?? "";
    return `${step}the Image Library ran out of memory; choose a lower resolution or a smaller paper size`;
  }
  return text;
}

// Runs a step of the composition; its failure is worded for the operator.
export function failedComposition<T>(body: () => T, cv?: OpenCV): T {
  try {
    return body();
  } catch (error) {
    console.error("replayOperationsForPrint failed:", error);
    throw new Error(`The page could not be composed: ${compositionFailure(libraryErrorText(cv, error))}`, { cause: error });
  }
}

export async function composePrintPage<Page>(
  cv: OpenCV | undefined,
  { source, operationState, settings, frame }: CompositionData,
  ioFor: (cv: OpenCV) => CompositionIo<Page>,
): Promise<string> {
  const mimeType = sourceMimeType(source);
  if (!cv) throw new Error(LIBRARY_MISSING);
  // Edits that cannot be replayed are refused before the photo is decoded.
  failedComposition(() => checkOperationState(operationState));
  const io = ioFor(cv);
  const photo = await io.decode(source, mimeType);
  let page: Page;
  try {
    page = failedComposition(() => composePage(cv, photo, operationState, settings, frame, io.makePage), cv);
  } finally {
    photo.release();
  }
  try {
    return await io.encode(page);
  } catch (error) {
    throw new Error(`The page could not be encoded: ${libraryErrorText(cv, error)}`, { cause: error });
  }
}

export function serveComposeRequest<Page>(cv: OpenCV | undefined, request: ComposeRequest, ioFor: (cv: OpenCV) => CompositionIo<Page>): Promise<WorkerReply> {
  return replyTo(request.id, () => composePrintPage(cv, request.data, ioFor), cv);
}
