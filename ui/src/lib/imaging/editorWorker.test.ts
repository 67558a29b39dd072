// The measure of an edited photo after Auto Enhance: the worker's answer, else the page's own
// measure of the same pixels, as for every other request of the worker.
import { beforeAll, describe, expect, it, vi } from "vitest";

import { loadOpenCV, rgbaMat } from "../../test/opencv";
import type { OpenCV } from "./opencv";

const worker = vi.hoisted(() => ({ send: (() => Promise.reject(new Error("unset"))) as (type: string, data: unknown) => Promise<unknown>, requests: [] as string[] }));
const page = vi.hoisted(() => ({ cv: undefined as unknown }));
vi.mock("./imageLibraryLoader", () => ({
  getImageLibrary: () => page.cv,
  isOpenCVReady: () => true,
}));
vi.mock("./workerBridge", () => ({
  WORKER_READY_DELAY_MS: 0,
  createWorkerBridge: () => ({
    initImageWorker: () => Promise.resolve(),
    sendWorkerRequest: (type: string, data: unknown) => {
      worker.requests.push(type);
      return worker.send(type, data);
    },
  }),
}));

const { assessPixelsInWorker } = await import("./editorWorker");
const { assessImageQuality } = await import("./imageOps");
const { rawImageOfMat } = await import("./workerProtocol");

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
  page.cv = cv;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

// Stripes, so that the measure is not that of a plain image.
const striped = () => rgbaMat(cv, 64, 48, (x) => (x % 8 < 4 ? [30, 60, 90, 255] : [220, 200, 180, 255]));

describe("the quality of an edited photo", () => {
  const fromWorker = { sharpness: 1, brightness: 2, contrast: 3 };
  it.each([
    ["the worker's answer", () => Promise.resolve(fromWorker), () => fromWorker],
    ["the page's measure when the worker times out", () => Promise.reject(new Error("Worker request timeout")), "page"],
    ["the page's measure when the worker answers an error", () => Promise.reject(new Error("Image Library is not loaded in worker")), "page"],
  ] as const)("is %s", async (_, send, expected) => {
    worker.send = send;
    worker.requests = [];
    const mat = striped();
    try {
      const onPage = assessImageQuality(mat);
      expect(onPage.contrast).toBeGreaterThan(0);
      const quality = await assessPixelsInWorker(rawImageOfMat(cv, mat));
      expect(quality).toEqual(expected === "page" ? onPage : expected());
      expect(worker.requests).toEqual(["assess"]);
    } finally {
      mat.delete();
    }
  });

  it("is null when neither the worker nor the page can measure it", async () => {
    worker.send = () => Promise.reject(new Error("Worker request timeout"));
    expect(await assessPixelsInWorker({ width: 2, height: 2, data: new Uint8Array(3) } as never)).toBeNull();
  });
});
