import { beforeAll, describe, expect, it, vi } from "vitest";

import { testCrop, testEdits } from "../../test/edits";
import { loadOpenCV, rgbaMat } from "../../test/opencv";
import { testPrintSettings } from "../../test/printSettings";
import type { Mat, OpenCV } from "../imaging/opencv";
import { rgbOf } from "../imaging/operations";
import type { OperationState, PrintSettings } from "../types";
import { composePage, matPage, matSource, readScaled } from "./composePage";
import { PAGE_PIECE_BYTES, paddedRowBytes, printStoredPhoto, unpackRows, type NativeRoad } from "./printRequest";

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const FRAME = { width_mm: 150, height_mm: 190 };

const deflated = (bytes: Uint8Array<ArrayBuffer>) => new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer();

// The native side as the worker meets it: the photo's size, its working copy (made here by the
// page's own resampling, so that any difference is the road's: RGBA rows for a photo with an alpha
// channel, `alpha`, else RGB), the rows of the photo's area of the page, which it lays on a white page
// with the marks' bars in red, as the native side does, and the print.
function station(photo: Mat, answer: unknown = null, alpha = false) {
  const requests: string[] = [];
  const rows: Uint8Array[] = [];
  let printedWith: unknown;
  let laid: { width: number; height: number; area: number[]; marks: number[] } | undefined;
  const road: NativeRoad = {
    async json(path, body) {
      requests.push(path.split("?")[0]);
      const url = new URL(path, "app://localhost");
      const number = (key: string) => Number(url.searchParams.get(key));
      if (url.pathname === "/native/photo-size/p%201") return { width: photo.cols, height: photo.rows, alpha };
      if (url.pathname === "/native/print-page/rows") {
        const area = [number("x"), number("y"), number("area_width"), number("area_height")];
        if (number("from") === 0) laid = { width: number("width"), height: number("height"), area, marks: (url.searchParams.get("marks") ?? "").split(",").filter(Boolean).map(Number) };
        else expect(url.searchParams.has("marks")).toBe(false);
        expect([number("width"), number("height"), ...area]).toEqual([laid?.width, laid?.height, ...(laid?.area ?? [])]);
        expect(number("from")).toBe(rows.reduce((sum, piece) => sum + piece.length, 0) / (3 * number("area_width")));
        rows.push(new Uint8Array(body as Uint8Array));
        return { rows: 0 };
      }
      if (url.pathname === "/native/print-page/print") {
        printedWith = JSON.parse(body as string);
        return answer;
      }
      throw new Error(`No such photo in the library: ${url.pathname}`);
    },
    async bytes(path) {
      requests.push(path.split("?")[0]);
      const url = new URL(path, "app://localhost");
      const number = (key: string) => Number(url.searchParams.get(key));
      const rect = { x: number("x"), y: number("y"), width: number("width"), height: number("height") };
      const scaled = readScaled(cv, matSource(cv, photo), rect, { width: number("to_width"), height: number("to_height") });
      const copy = alpha ? scaled : rgbOf(cv, scaled);
      if (!alpha) scaled.delete();
      const rowBytes = copy.cols * copy.channels();
      const packed = packedRows(new Uint8Array(copy.data), rowBytes);
      copy.delete();
      return deflated(packed);
    },
  };
  // The page the native side prints: white, the photo's rows at their place, the marks over them.
  const page = () => {
    if (!laid) return new Uint8Array();
    const { width, height, area, marks } = laid;
    const all = new Uint8Array(width * height * 3).fill(255);
    const photoRows = new Uint8Array(rows.reduce((sum, piece) => sum + piece.length, 0));
    rows.reduce((at, piece) => (photoRows.set(piece, at), at + piece.length), 0);
    const [x, y, areaWidth, areaHeight] = area;
    for (let row = 0; row < areaHeight; ++row) all.set(photoRows.subarray(row * areaWidth * 3, (row + 1) * areaWidth * 3), ((y + row) * width + x) * 3);
    for (let bar = 0; bar < marks.length; bar += 4) {
      const [bx, by, bw, bh] = marks.slice(bar, bar + 4);
      for (let row = by; row < by + bh; ++row) for (let column = bx; column < bx + bw; ++column) all.set([255, 0, 0], (row * width + column) * 3);
    }
    return all;
  };
  return { road, requests, rows, page, laid: () => laid, printedWith: () => printedWith };
}

// Rows packed as the native side packs them: each padded with zeros to whole words, then each but
// the first taken less the one above, byte by byte.
function packedRows(rows: Uint8Array, rowBytes: number): Uint8Array<ArrayBuffer> {
  const stride = paddedRowBytes(rowBytes);
  const count = rows.length / rowBytes;
  const packed = new Uint8Array(stride * count);
  for (let row = 0; row < count; ++row) packed.set(rows.subarray(row * rowBytes, (row + 1) * rowBytes), row * stride);
  for (let at = packed.length - 1; at >= stride; --at) packed[at] = (packed[at] - packed[at - stride]) & 255;
  return packed;
}

describe("a stored photo's print in the image worker", () => {
  const photo = () => rgbaMat(cv, 400, 300, (x, y) => [(x * 7) % 256, (y * 5) % 256, (x + y) % 256, 255]);
  const cases: Array<[string, OperationState | null, Partial<PrintSettings>]> = [
    ["unedited, filled", null, {}],
    ["cropped, turned, enhanced and adjusted", testEdits({ cropRect: testCrop({ x: 0.2, y: 0.1, width: 0.6, height: 0.7, rotate: 12 }), autoEnhance: true, adjustments: { brightness: 8, contrast: 12, saturation: 15 } }), {}],
    ["brought down to a small print", testEdits({ cropRect: testCrop({ x: 0.1, y: 0.1, width: 0.8, height: 0.8, rotate: -5 }) }), { photo_width_mm: 60, photo_height_mm: 50 }],
  ];
  it.each(cases)("%s: the page the canvas's replay composes, sent in whole rows, then printed with the settings", async (_, edits, values) => {
    const settings = testPrintSettings({ paper_width_mm: 220, paper_height_mm: 280, photo_width_mm: 180, photo_height_mm: 240, dpi: 25.4, ...values });
    const source = photo();
    try {
      const native = station(source, { held: true, reason: "paused" });
      expect(await printStoredPhoto(cv, { photoId: "p 1", operationState: edits, settings, frame: FRAME }, native.road)).toEqual({ held: true, reason: "paused" });
      const expected = composePage(cv, matSource(cv, source), edits, settings, FRAME, matPage(cv));
      try {
        expect(native.page()).toEqual(new Uint8Array(expected.data));
      } finally {
        expected.delete();
      }
      expect(native.printedWith()).toEqual(settings);
      expect(native.requests[0]).toBe("/native/photo-size/p%201");
      expect(native.requests.at(-1)).toBe("/native/print-page/print");
    } finally {
      source.delete();
    }
  });

  // The working copy keeps the alpha: the edits change the colours only and the photo is laid on the
  // white page last, so its clear half prints white however it is adjusted, as the canvas shows it.
  it.each<[string, OperationState]>([
    ["darkened", testEdits({ adjustments: { brightness: -50, contrast: 0, saturation: 0 } })],
    ["turned, enhanced and adjusted", testEdits({ cropRect: testCrop({ x: 0.1, y: 0.1, width: 0.8, height: 0.8, rotate: 12 }), autoEnhance: true, adjustments: { brightness: -30, contrast: 40, saturation: 20 } })],
  ])("a photo with transparency, %s: the page the canvas's replay composes, its clear half white", async (_, edits) => {
    const settings = testPrintSettings({ paper_width_mm: 220, paper_height_mm: 280, photo_width_mm: 180, photo_height_mm: 240, dpi: 25.4 });
    const source = rgbaMat(cv, 400, 300, (x, y) => (x < 200 ? [0, 0, 0, 0] : [40, 90 + (y % 60), 200, 255]));
    try {
      const native = station(source, null, true);
      await printStoredPhoto(cv, { photoId: "p 1", operationState: edits, settings, frame: null }, native.road);
      const expected = composePage(cv, matSource(cv, source), edits, settings, null, matPage(cv));
      try {
        expect(native.page()).toEqual(new Uint8Array(expected.data));
      } finally {
        expected.delete();
      }
      // The middle row of the page: white through the clear half, the photo's colour (never white) in the other.
      const page = native.page();
      const [width, height] = [Math.round((220 / 25.4) * 25.4), Math.round((280 / 25.4) * 25.4)];
      const row = page.subarray(Math.floor(height / 2) * width * 3, (Math.floor(height / 2) + 1) * width * 3);
      const pixel = (x: number) => Array.from(row.subarray(x * 3, x * 3 + 3));
      expect(pixel(Math.round(width * 0.35))).toEqual([255, 255, 255]);
      expect(Math.min(...pixel(Math.round(width * 0.65)))).toBeLessThan(200);
    } finally {
      source.delete();
    }
  });

  it("only the photo's area of a large page crosses, in pieces of whole rows", async () => {
    const settings = testPrintSettings({ paper_width_mm: 215.9, paper_height_mm: 279.4, photo_width_mm: 100, photo_height_mm: 150, dpi: 600 });
    const source = photo();
    try {
      const native = station(source);
      expect(await printStoredPhoto(cv, { photoId: "p 1", operationState: null, settings, frame: FRAME }, native.road)).toBeNull();
      // 100 x 150 mm at 600 dpi is 2362 x 3543 pixels, centred on the page of 5100 x 6600.
      const [width, height] = [2362, 3543];
      expect(native.laid()?.area).toEqual([Math.floor((5100 - width) / 2), Math.floor((6600 - height) / 2), width, height]);
      expect(native.rows.length).toBe(Math.ceil(height / Math.floor(PAGE_PIECE_BYTES / (width * 3))));
      expect(native.rows.every((piece) => piece.length % (width * 3) === 0)).toBe(true);
      expect(native.laid()?.marks.length).toBe(8 * 4);
      const expected = composePage(cv, matSource(cv, source), null, settings, FRAME, matPage(cv));
      try {
        // The first byte that differs, if any: a deep comparison of 100 MB would take minutes.
        const [printed, composed] = [native.page(), expected.data];
        expect(printed.length).toBe(composed.length);
        expect(printed.findIndex((value, at) => value !== composed[at])).toBe(-1);
      } finally {
        expected.delete();
      }
    } finally {
      source.delete();
    }
  });

  it.each<[string, Partial<PrintSettings>, OperationState | null, RegExp]>([
    ["a page too large", { paper_width_mm: 508, paper_height_mm: 762, dpi: 720 }, null, /^The page is too large to compose/],
    ["edits that cannot be replayed", {}, testEdits({ adjustments: { brightness: 500, contrast: 0, saturation: 0 } }), /^The page could not be composed: Invalid adjustments/],
  ])("%s is refused before the photo is asked for", async (_, values, edits, error) => {
    const source = photo();
    try {
      const native = station(source);
      await expect(printStoredPhoto(cv, { photoId: "p 1", operationState: edits, settings: testPrintSettings(values), frame: null }, native.road)).rejects.toThrow(error);
      expect(native.requests).toEqual([]);
    } finally {
      source.delete();
    }
  });

  it("rows that do not inflate, or inflate to another size, are refused", async () => {
    const source = photo();
    try {
      const native = station(source);
      native.road.bytes = async () => new Uint8Array([1, 2, 3]).buffer;
      await expect(printStoredPhoto(cv, { photoId: "p 1", operationState: null, settings: testPrintSettings({}), frame: null }, native.road)).rejects.toThrow(
        "The photo's working copy has the wrong size",
      );
      native.road.bytes = () => deflated(new Uint8Array(7));
      await expect(printStoredPhoto(cv, { photoId: "p 1", operationState: null, settings: testPrintSettings({}), frame: null }, native.road)).rejects.toThrow(
        "The photo's working copy has the wrong size",
      );
      expect(native.rows).toEqual([]);
    } finally {
      source.delete();
    }
  });

  // Rows of every width against the padding to whole words, with bytes whose sums carry over 255 in
  // every place of a word: each row comes back as it was, every byte of it, the first row of all too.
  it.each([1, 2, 3, 4, 5, 7, 8])("rows of %i bytes come back as they were, each added to the one above byte by byte", async (rowBytes) => {
    const rows = Uint8Array.from({ length: rowBytes * 5 }, (_, i) => (i * 89 + (i % 3) * 200 + 255) & 255);
    const unpacked = await unpackRows(await deflated(packedRows(rows, rowBytes)), rowBytes);
    const stride = paddedRowBytes(rowBytes);
    expect(unpacked.length).toBe(stride * 5);
    for (let row = 0; row < 5; ++row) expect(Array.from(unpacked.subarray(row * stride, row * stride + rowBytes))).toEqual(Array.from(rows.subarray(row * rowBytes, (row + 1) * rowBytes)));
    await expect(unpackRows(await deflated(new Uint8Array(stride * 2 + 1)), rowBytes)).rejects.toThrow("not whole rows");
  });

  it("a photo the library does not hold fails with the native side's words", async () => {
    const source = photo();
    try {
      const native = station(source);
      await expect(printStoredPhoto(cv, { photoId: "gone", operationState: null, settings: testPrintSettings({}), frame: null }, native.road)).rejects.toThrow(
        "No such photo in the library: /native/photo-size/gone",
      );
      expect(native.rows).toEqual([]);
    } finally {
      source.delete();
    }
  });
});
