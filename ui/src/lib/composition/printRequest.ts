// The print of a library photo as the image worker runs it, without a canvas and without Base64:
// the native side makes the working copy the print reads (`workingCopyPlan`: the same rectangle and
// size the canvas's replay would read), the page is composed on it by the same `composePage`, and
// the rows of the photo's area of the page go back to the native side with where they lie and the
// marks' bars; it lays them on a white page and prints that as `print_photo_cross_platform` prints
// a page. The answer is the print's: null, or {held, reason} for a paused printer.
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

// The photo's rows go over in pieces of about this many bytes: each piece holds the page's own thread for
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

// How many bytes a row of `rowBytes` takes as the native side sends it: padded with zeros to whole
// 32-bit words, so that its deltas are undone four bytes at a time.
export const paddedRowBytes = (rowBytes: number) => Math.ceil(rowBytes / 4) * 4;

// Each byte of `a` plus the one at its place in `b`, modulo 256, in four bytes at once: the low seven
// bits of each byte are added without a carry into the next byte, and its top bit is the sum of the
// two top bits and that carry.
const bytewiseSum = (a: number, b: number) => ((a & 0x7f7f7f7f) + (b & 0x7f7f7f7f)) ^ ((a ^ b) & 0x80808080);

// The rows of a picture as the native side sends them: each row padded to whole words
// (`paddedRowBytes`), each but the first as its difference from the row above, deflated (zlib
// format). Answers the padded rows as they are. The bytes are streamed from the buffer itself: a
// Blob made in a worker goes through the page's thread, which it held for up to a tenth of a second
// a print.
export async function unpackRows(packed: ArrayBuffer, rowBytes: number): Promise<Uint8Array<ArrayBuffer>> {
  const stream = new Response(packed).body;
  if (!stream) throw new Error("The photo's working copy could not be read");
  const inflated = new Response(stream.pipeThrough(new DecompressionStream("deflate")));
  const buffer = await inflated.arrayBuffer();
  const stride = paddedRowBytes(rowBytes) / 4;
  if (buffer.byteLength % (stride * 4) !== 0) throw new Error("The photo's working copy is not whole rows");
  const words = new Int32Array(buffer);
  for (let at = stride; at < words.length; ++at) words[at] = bytewiseSum(words[at], words[at - stride]);
  return new Uint8Array(buffer);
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
  const rowBytes = copySize.width * channels;
  const bytes = await unpackRows(packed, rowBytes).catch(() => new Uint8Array());
  const stride = paddedRowBytes(rowBytes);
  if (bytes.byteLength !== stride * copySize.height) throw new Error("The photo's working copy has the wrong size");
  done(`the working copy (${copySize.width} x ${copySize.height})`);
  let copy: Mat | null = new cv.Mat(copySize.height, copySize.width, channels === 4 ? cv.CV_8UC4 : cv.CV_8UC3);
  try {
    if (stride === rowBytes) copy.data.set(bytes);
    else for (let row = 0; row < copySize.height; ++row) copy.data.set(bytes.subarray(row * stride, row * stride + rowBytes), row * rowBytes);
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
  const { area } = page;
  const where = { page: token, width: page.width, height: page.height, x: area.x, y: area.y, area_width: area.width, area_height: area.height };
  const marks = page.marks.flatMap((bar) => [bar.x, bar.y, bar.width, bar.height]).join(",");
  const rowBytes = area.width * 3;
  const rowsPerPiece = Math.max(1, Math.floor(PAGE_PIECE_BYTES / rowBytes));
  for (let from = 0; from < area.height; from += rowsPerPiece) {
    const rows = Math.min(rowsPerPiece, area.height - from);
    await road.json(`/native/print-page/rows?${query({ ...where, from, ...(from === 0 && marks ? { marks } : {}) })}`, page.rgb.subarray(from * rowBytes, (from + rows) * rowBytes));
  }
  done(`the photo's rows sent (${area.width} x ${area.height} of a page of ${page.width} x ${page.height})`);
  const answer = (await road.json(`/native/print-page/print?${query({ page: token })}`, JSON.stringify(data.settings))) as PrintAnswer;
  done("the page printed");
  return answer;
}
