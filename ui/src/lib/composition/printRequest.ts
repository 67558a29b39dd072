// The print of a library photo as the image worker runs it, without a canvas and without Base64:
// the native side makes the working copy the print reads (`workingCopyPlan`: the same rectangle and
// size the canvas's replay would read), the page is composed on it by the same `composePage`, and
// the page's rows go back to the native side, which prints them as `print_photo_cross_platform`
// prints a page. The answer is the print's: null, or {held, reason} for a paused printer.
import type { Mat, OpenCV } from "../imaging/opencv";
import type { PrintAnswer } from "../native";
import { checkOperationState, composePage, planPage, workingCopyPlan, type PhotoSource } from "./composePage";
import { failedComposition, LIBRARY_MISSING, type PageChoices } from "./composeRequest";
import { rgbPage, type RgbPage } from "./rgbPage";

export interface PrintData extends PageChoices {
  photoId: string;
}

export interface PrintRequest {
  type: "print";
  id: string;
  data: PrintData;
}

// How the worker reaches the native side: requests of the app:// scheme below /native/. `json`
// answers the parsed answer or fails with the native side's error text.
export interface NativeRoad {
  json(path: string, body?: Uint8Array<ArrayBuffer> | string): Promise<unknown>;
  bytes(path: string): Promise<ArrayBuffer>;
}

// A page goes over in pieces of about this many bytes: each piece holds the page's own thread for
// a few milliseconds as the web view hands it on, where the whole page would hold it for a second.
export const PAGE_PIECE_BYTES = 8 * 1024 * 1024;

// The photo as the native side sees it: its size as it is shown, and whether it has an alpha
// channel, which its working copy keeps (RGBA rows; RGB for an opaque photo).
function shownPhoto(answer: unknown): { width: number; height: number; channels: 3 | 4 } {
  const { width, height, alpha } = (answer ?? {}) as { width?: unknown; height?: unknown; alpha?: unknown };
  if (!Number.isInteger(width) || !Number.isInteger(height) || (width as number) < 1 || (height as number) < 1 || typeof alpha !== "boolean") {
    throw new Error("The photo's size could not be read");
  }
  return { width: width as number, height: height as number, channels: alpha ? 4 : 3 };
}

// The rows of a picture as the native side sends them: deflated (zlib format), each row but the
// first as its difference from the row above. Answers the rows as they are. The bytes are
// streamed from the buffer itself: a Blob made in a worker goes through the page's thread, which it
// held for up to a tenth of a second a print.
export async function unpackRows(packed: ArrayBuffer, rowBytes: number): Promise<Uint8Array<ArrayBuffer>> {
  const stream = new Response(packed).body;
  if (!stream) throw new Error("The photo's working copy could not be read");
  const inflated = new Response(stream.pipeThrough(new DecompressionStream("deflate")));
  const rows = new Uint8Array(await inflated.arrayBuffer());
  for (let at = rowBytes; at < rows.length; ++at) rows[at] = (rows[at] + rows[at - rowBytes]) & 255;
  return rows;
}

// The query text of the fields.
const query = (fields: Record<string, string | number>) =>
  Object.entries(fields)
    .map(([key, value]) => `${key}=${encodeURIComponent(String(value))}`)
    .join("&");

// The composed page, from the working copy the native side made for exactly this print.
async function composeStoredPhoto(
  cv: OpenCV,
  { photoId, operationState, settings, frame }: PrintData,
  road: NativeRoad,
  done: (stage: string) => void,
): Promise<RgbPage> {
  const photo = `${encodeURIComponent(photoId)}`;
  const { channels, ...size } = shownPhoto(await road.json(`/native/photo-size/${photo}`));
  const { rect, size: copySize } = failedComposition(() => workingCopyPlan(size, operationState, settings));
  const packed = await road.bytes(
    `/native/photo-pixels/${photo}?${query({ ...rect, to_width: copySize.width, to_height: copySize.height })}`,
  );
  const bytes = await unpackRows(packed, copySize.width * channels).catch(() => new Uint8Array());
  if (bytes.byteLength !== copySize.width * copySize.height * channels) throw new Error("The photo's working copy has the wrong size");
  done(`the working copy (${copySize.width} x ${copySize.height})`);
  let copy: Mat | null = new cv.Mat(copySize.height, copySize.width, channels === 4 ? cv.CV_8UC4 : cv.CV_8UC3);
  try {
    copy.data.set(bytes);
    const source: PhotoSource = {
      ...size,
      read: () => {
        throw new Error("Only the working copy of the photo is at hand");
      },
      // The working copy is handed over whole, once: it is what the edits read.
      readScaled: (asked, scaled) => {
        const same = asked.x === rect.x && asked.y === rect.y && asked.width === rect.width && asked.height === rect.height;
        if (!same || scaled.width !== copySize.width || scaled.height !== copySize.height || !copy) return undefined;
        const taken = copy;
        copy = null;
        return taken;
      },
    };
    const page = failedComposition(() => composePage(cv, source, operationState, settings, frame, rgbPage()), cv);
    done("the page composed");
    return page;
  } finally {
    copy?.delete();
  }
}

// Each stage's time, for the console.
function stages(): (stage: string) => void {
  let last = performance.now();
  return (stage) => {
    const now = performance.now();
    console.log(`Print: ${stage} in ${Math.round(now - last)} ms`);
    last = now;
  };
}

export async function printStoredPhoto(cv: OpenCV | undefined, data: PrintData, road: NativeRoad): Promise<PrintAnswer> {
  planPage(data.settings);
  if (!cv) throw new Error(LIBRARY_MISSING);
  failedComposition(() => checkOperationState(data.operationState));
  const done = stages();
  const page = await composeStoredPhoto(cv, data, road, done);
  const token = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  const rowBytes = page.width * 3;
  const rowsPerPiece = Math.max(1, Math.floor(PAGE_PIECE_BYTES / rowBytes));
  for (let from = 0; from < page.height; from += rowsPerPiece) {
    const rows = Math.min(rowsPerPiece, page.height - from);
    await road.json(
      `/native/print-page/rows?${query({ page: token, width: page.width, height: page.height, from })}`,
      page.rgb.subarray(from * rowBytes, (from + rows) * rowBytes),
    );
  }
  done(`the page's rows sent (${page.width} x ${page.height})`);
  const answer = (await road.json(`/native/print-page/print?${query({ page: token })}`, JSON.stringify(data.settings))) as PrintAnswer;
  done("the page printed");
  return answer;
}
