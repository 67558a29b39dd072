import { beforeAll, describe, expect, it, vi } from "vitest";

import { loadOpenCV, pixel, uniformMat } from "../../test/opencv";
import { testPrintSettings } from "../../test/printSettings";
import type { Mat, OpenCV } from "../imaging/opencv";
import type { WorkerReply } from "../imaging/workerProtocol";
import type { OperationState } from "../types";
import { matPage, matSource, UNDECODABLE_PHOTO } from "./composePage";
import { composePrintPage, LIBRARY_MISSING, type ComposeRequest, type CompositionIo } from "./composeRequest";
import { replayOperationsForPrint, type CompositionWorker } from "./replayOperationsForPrint";

const settings = testPrintSettings({ paper_width_mm: 20, paper_height_mm: 20, dpi: 25.4 });
const SOURCE = "data:image/jpeg;base64,/9j/4AAQ";

// A worker that answers each request with `answer`, and tells whether it was ended.
function fakeWorker(answer: (request: ComposeRequest) => WorkerReply | "crash") {
  const started: Array<CompositionWorker & { terminated: boolean }> = [];
  const start = () => {
    const worker: CompositionWorker & { terminated: boolean } = {
      terminated: false,
      onmessage: null,
      onerror: null,
      postMessage(request) {
        queueMicrotask(() => {
          const reply = answer(request);
          if (reply === "crash") worker.onerror?.({ message: "out of memory" });
          else worker.onmessage?.({ data: reply });
        });
      },
      terminate() {
        worker.terminated = true;
      },
    };
    started.push(worker);
    return worker;
  };
  return { start, started };
}

describe("the print composition in its worker", () => {
  it.each([
    { name: "a negative paper size", source: SOURCE, values: { paper_width_mm: -215.9 }, error: "Invalid paper size dimensions" },
    { name: "a page beyond the web view", source: SOURCE, values: { paper_width_mm: 215.9, paper_height_mm: 279.4, dpi: 2400 }, error: "The page is too large to compose: 215.9 x 279.4 mm at 2400 dpi" },
    { name: "an unknown fit mode", source: SOURCE, values: { fit_mode: "Tile" }, error: 'Unknown fit mode "Tile"' },
    { name: "a source that is not an image data URL", source: "/photos/a.jpg", values: {}, error: "The photo to print is not an image data URL" },
  ])("refuses $name before starting any work", async ({ source, values, error }) => {
    const worker = fakeWorker(() => ({ type: "success", data: "data:image/jpeg;base64,", id: "" }));
    await expect(replayOperationsForPrint(source, null, { ...settings, ...values } as typeof settings, null, worker.start)).rejects.toThrow(error);
    expect(worker.started).toHaveLength(0);
  });

  it.each([
    { name: "answers the page", answer: (r: ComposeRequest): WorkerReply => ({ type: "success", data: "data:image/jpeg;base64,AAAA", id: r.id }), outcome: "data:image/jpeg;base64,AAAA" },
    { name: "fails with the worker's reason", answer: (r: ComposeRequest): WorkerReply => ({ type: "error", error: "The page could not be composed: Auto Enhance failed: x", id: r.id }), error: "The page could not be composed: Auto Enhance failed: x" },
    { name: "fails when the worker stops", answer: () => "crash" as const, error: "The page could not be composed: the image worker stopped (out of memory)" },
    { name: "fails on an answer without a page", answer: (r: ComposeRequest): WorkerReply => ({ type: "success", data: 7, id: r.id }), error: "The image worker answered no page" },
  ])("$name, and ends the worker, so its memory goes back", async ({ answer, outcome, error }) => {
    const worker = fakeWorker(answer);
    const result = replayOperationsForPrint(SOURCE, null, settings, null, worker.start);
    if (error) await expect(result).rejects.toThrow(error);
    else await expect(result).resolves.toBe(outcome);
    expect(worker.started).toHaveLength(1);
    expect(worker.started[0].terminated).toBe(true);
  });
});

describe("the worker's composition", () => {
  let cv: OpenCV;
  beforeAll(async () => {
    ({ cv } = await loadOpenCV());
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });

  // Decodes to a grey photo of 30 x 20 (or fails as told); the page is a matrix, encoded as text.
  function matIo(decodeFails = false) {
    const seen = { released: 0, encoded: [] as number[][] };
    const ioFor = (library: OpenCV): CompositionIo<Mat> => ({
      async decode() {
        if (decodeFails) throw new Error(UNDECODABLE_PHOTO);
        const mat = uniformMat(library, 30, 20, [100, 100, 100, 255]);
        return { ...matSource(library, mat), release: () => (seen.released += 1, mat.delete()) };
      },
      makePage: matPage(library),
      async encode(page) {
        seen.encoded.push(pixel(page, 10, 10));
        page.delete();
        return "data:image/jpeg;base64,PAGE";
      },
    });
    return { ioFor, seen };
  }
  const brighter: OperationState = { adjustments: { brightness: 20, contrast: 0, saturation: 0 }, rotation: 0, autoEnhance: false };
  const data = (operationState: OperationState | null) => ({ source: SOURCE, operationState, settings, frame: null });
  const outOfMemory = (library: OpenCV): OpenCV =>
    new Proxy(library, {
      get: (target, key, receiver) =>
        key === "LUT"
          ? () => {
              throw new Error("OpenCV(4.12.0) alloc.cpp:73: error: (-4:Insufficient memory) Failed to allocate 48000000 bytes");
            }
          : Reflect.get(target, key, receiver),
    });

  it("composes the edited page and frees the decoded photo", async () => {
    const { ioFor, seen } = matIo();
    await expect(composePrintPage(cv, data(brighter), ioFor)).resolves.toBe("data:image/jpeg;base64,PAGE");
    expect(seen.encoded).toEqual([[151, 151, 151]]);
    expect(seen.released).toBe(1);
  });

  it.each([
    { name: "no library", library: () => undefined, decodeFails: false, error: LIBRARY_MISSING },
    { name: "a photo that cannot be decoded", library: () => cv, decodeFails: true, error: UNDECODABLE_PHOTO },
    {
      name: "the library out of memory in an edit",
      library: () => outOfMemory(cv),
      decodeFails: false,
      error: "The page could not be composed: The adjustments failed: the Image Library ran out of memory; choose a lower resolution or a smaller paper size",
    },
  ])("fails with $name, and never answers a page", async ({ library, decodeFails, error }) => {
    const { ioFor, seen } = matIo(decodeFails);
    await expect(composePrintPage(library(), data(brighter), ioFor)).rejects.toThrow(error);
    expect(seen.encoded).toEqual([]);
  });

  it("refuses edits it cannot replay before decoding the photo", async () => {
    const decode = vi.fn();
    const edits = { ...brighter, cropRect: { x: "left" as unknown as number, y: 0, width: 1, height: 1, rotate: 0, rotated: false } };
    const ioFor = (library: OpenCV): CompositionIo<Mat> => ({ decode, makePage: matPage(library), encode: async () => "" });
    await expect(composePrintPage(cv, data(edits), ioFor)).rejects.toThrow("The page could not be composed: Invalid crop rectangle: x is not a number");
    expect(decode).not.toHaveBeenCalled();
  });
});
