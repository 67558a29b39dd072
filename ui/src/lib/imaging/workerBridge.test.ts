import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { loadOpenCV, rgbaMat, uniformMat } from "../../test/opencv";
import type { Mat, OpenCV } from "./opencv";
import { createWorkerBridge } from "./workerBridge";
import type { WorkerPort } from "./workerPort";
import { serveWorkerRequest, type WorkerCodec, type WorkerReply, type WorkerRequest } from "./workerProtocol";

// A worker that keeps what it is sent and answers when told to.
class FakeWorker implements WorkerPort<WorkerRequest> {
  received: WorkerRequest[] = [];
  terminated = false;
  onmessage: ((event: { data: WorkerReply }) => void) | null = null;
  onerror: ((event: { message?: string }) => void) | null = null;
  postMessage(message: WorkerRequest) {
    this.received.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  reply(data: WorkerReply) {
    this.onmessage?.({ data });
  }
}

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
});
beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

function bridgeWith(matToDataURL = vi.fn((_mat: Mat, type: string) => `data:${type};base64,AAAA`)) {
  const workers: FakeWorker[] = [];
  const bridge = createWorkerBridge({
    createWorker: () => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    },
    matToDataURL,
    now: () => 1700000000000,
  });
  return { bridge, workers, matToDataURL };
}

async function readyBridge() {
  const made = bridgeWith();
  const started = made.bridge.initImageWorker();
  await vi.advanceTimersByTimeAsync(100);
  await started;
  return made;
}

describe("the image worker's bridge", () => {
  it("refuses requests in the first 100 ms after the worker is created", async () => {
    const { bridge, workers } = bridgeWith();
    const started = bridge.initImageWorker();
    await bridge.initImageWorker(); // already created: answers at once, and creates nothing more
    await vi.advanceTimersByTimeAsync(50);
    await expect(bridge.sendWorkerRequest("analyze", { src: "data:image/jpeg;base64,AA" })).rejects.toThrow("Web Worker not ready");
    await vi.advanceTimersByTimeAsync(50);
    await started;
    const answer = bridge.sendWorkerRequest("analyze", { src: "data:image/jpeg;base64,AA" });
    workers[0].reply({ type: "success", data: { brightness: 1, contrast: 0, saturation: 0 }, id: workers[0].received[0].id });
    await expect(answer).resolves.toEqual({ brightness: 1, contrast: 0, saturation: 0 });
    expect(workers).toHaveLength(1);
  });

  it("numbers its requests and matches replies that come out of order", async () => {
    const { bridge, workers } = await readyBridge();
    const first = bridge.sendWorkerRequest("assess", { src: "data:a" });
    const second = bridge.sendWorkerRequest("enhance", { src: "data:b" });
    const third = bridge.sendWorkerRequest("analyze", { src: "data:c" });
    const [worker] = workers;
    expect(worker.received.map((request) => [request.id, request.type, request.data.src])).toEqual([
      ["req_1700000000000_1", "assess", "data:a"],
      ["req_1700000000000_2", "enhance", "data:b"],
      ["req_1700000000000_3", "analyze", "data:c"],
    ]);
    worker.reply({ type: "error", error: "decode failed", id: "req_1700000000000_3" });
    worker.reply({ type: "success", data: "data:image/png;base64,BB", id: "req_1700000000000_2" });
    worker.reply({ type: "success", data: "late duplicate", id: "req_1700000000000_2" }); // ignored
    worker.reply({ type: "success", data: { sharpness: 1, brightness: 2, contrast: 3 }, id: "req_1700000000000_1" });
    await expect(second).resolves.toBe("data:image/png;base64,BB");
    await expect(first).resolves.toEqual({ sharpness: 1, brightness: 2, contrast: 3 });
    await expect(third).rejects.toThrow("decode failed");
  });

  it("fails a request the worker does not answer within 30 s, and ignores its late reply", async () => {
    const { bridge, workers } = await readyBridge();
    const answer = bridge.sendWorkerRequest("analyze", { src: "data:a" });
    let settled = false;
    answer.catch(() => {}).finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(answer).rejects.toThrow("Worker request timeout");
    expect(() => workers[0].reply({ type: "success", data: 1, id: workers[0].received[0].id })).not.toThrow();
  });

  it("sends a matrix as PNG, and fails without sending when it cannot be written", async () => {
    const { bridge, workers, matToDataURL } = await readyBridge();
    const mat = uniformMat(cv, 2, 2, [1, 2, 3, 255]);
    void bridge.sendWorkerRequest("enhance", { src: mat, options: { targetBrightness: 0.5, targetContrast: 0.2, targetSaturation: 0.6, sharpen: false, denoise: false } });
    expect(matToDataURL).toHaveBeenCalledWith(mat, "image/png", 0.92);
    expect(workers[0].received[0].data.src).toBe("data:image/png;base64,AAAA");
    matToDataURL.mockImplementationOnce(() => {
      throw new Error("Mat object is invalid or deleted");
    });
    await expect(bridge.sendWorkerRequest("enhance", { src: mat })).rejects.toThrow("Mat object is invalid or deleted");
    expect(workers[0].received).toHaveLength(1);
    mat.delete();
  });

  it("a worker error fails its pending requests at once, and the next start makes a new worker", async () => {
    const { bridge, workers } = await readyBridge();
    const pending = bridge.sendWorkerRequest("assess", { src: "data:a" });
    workers[0].onerror?.({ message: "script failed" });
    await expect(pending).rejects.toThrow("Web Worker error: script failed");
    expect(workers[0].terminated).toBe(true);
    await expect(bridge.sendWorkerRequest("assess", { src: "data:a" })).rejects.toThrow("Web Worker not ready");
    const restarted = bridge.initImageWorker();
    await vi.advanceTimersByTimeAsync(100);
    await restarted;
    expect(workers).toHaveLength(2);
  });

  it("a worker that cannot be created fails the start", async () => {
    const bridge = createWorkerBridge({
      createWorker: () => {
        throw new Error("no workers here");
      },
      matToDataURL: () => "",
    });
    await expect(bridge.initImageWorker()).rejects.toThrow("no workers here");
  });
});

describe("the worker's side", () => {
  // Data URLs stand for matrices made in the test; the PNG writer answers the size it was given.
  const images = new Map<string, () => Mat>([
    ["data:grey", () => uniformMat(cv, 8, 8, [128, 128, 128, 255])],
    ["data:busy", () => rgbaMat(cv, 16, 16, (x, y) => [x * 16, y * 16, 90, 255])],
  ]);
  const codec: WorkerCodec = {
    decode: async (_cv, url) => {
      const make = images.get(url);
      if (!make) throw new Error("The image cannot be decoded");
      return make();
    },
    encodePng: async (_cv, mat) => `data:image/png;base64,${mat.cols}x${mat.rows}x${mat.channels()}`,
  };

  it.each([
    { request: { type: "analyze", data: { src: "data:grey" }, id: "a" }, reply: { type: "success", data: { brightness: 128 / 255, contrast: 0, saturation: 0 }, id: "a" } },
    { request: { type: "assess", data: { src: "data:grey" }, id: "b" }, reply: { type: "success", data: { sharpness: 0, brightness: 128, contrast: 0 }, id: "b" } },
    { request: { type: "enhance", data: { src: "data:busy" }, id: "c" }, reply: { type: "success", data: "data:image/png;base64,16x16x3", id: "c" } },
    { request: { type: "sharpen", data: { src: "data:grey" }, id: "d" }, reply: { type: "error", error: "Unknown worker message type: sharpen", id: "d" } },
    { request: { type: "assess", data: { src: "data:broken" }, id: "e" }, reply: { type: "error", error: "The image cannot be decoded", id: "e" } },
    // Pixels as they are, sent without encoding: an 8 x 8 grey of 128.
    {
      request: { type: "assess", data: { src: { width: 8, height: 8, data: new Uint8ClampedArray(256).map((_, i) => (i % 4 === 3 ? 255 : 128)) } }, id: "f" },
      reply: { type: "success", data: { sharpness: 0, brightness: 128, contrast: 0 }, id: "f" },
    },
    { request: { type: "assess", data: { src: { width: 8, height: 9, data: new Uint8ClampedArray(256) } }, id: "g" }, reply: { type: "error", error: "The request carries no image", id: "g" } },
  ])("$request.type of $request.id", async ({ request, reply }) => {
    expect(await serveWorkerRequest(cv, request, codec)).toEqual(reply);
  });

  it("answers every type with an error while its library is absent", async () => {
    expect(await serveWorkerRequest(undefined, { type: "assess", data: { src: "data:grey" }, id: "x" }, codec)).toEqual({
      type: "error",
      error: "Image Library is not loaded in worker",
      id: "x",
    });
  });
});
