// The page's side of the image worker: starting it, and requests matched to replies by id, each
// with its own time limit. Every failure fails only the one request; the callers then do the work
// on the page.

import type { Mat } from "./opencv";
import type { WorkerPort } from "./workerPort";
import type { WorkerAnswers, WorkerReply, WorkerRequest, WorkerRequestData, WorkerRequestType } from "./workerProtocol";

export const WORKER_READY_DELAY_MS = 100;
const WORKER_REQUEST_TIMEOUT_MS = 30_000;

interface WorkerBridgeOptions {
  createWorker: () => WorkerPort<WorkerRequest>;
  // The PNG data URL of a matrix (the page's `matToDataURL`).
  matToDataURL: (mat: Mat, type: string, quality: number) => string;
  now?: () => number;
}

interface WorkerBridge {
  initImageWorker(): Promise<void>;
  sendWorkerRequest<T extends WorkerRequestType>(type: T, data: WorkerRequestData): Promise<WorkerAnswers[T]>;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

export function createWorkerBridge({ createWorker, matToDataURL, now = Date.now }: WorkerBridgeOptions): WorkerBridge {
  let worker: WorkerPort<WorkerRequest> | undefined;
  let ready = false;
  let counter = 0;
  const pending = new Map<string, Pending>();

  const settle = (id: string, outcome: (request: Pending) => void) => {
    const request = pending.get(id);
    if (!request) return; // answered already, or timed out
    pending.delete(id);
    clearTimeout(request.timer);
    outcome(request);
  };

  const onReply = (reply: WorkerReply) => {
    if (reply?.type === "success") settle(reply.id, (request) => request.resolve(reply.data));
    else if (reply?.type === "error") settle(reply.id, (request) => request.reject(new Error(reply.error)));
  };

  function initImageWorker(): Promise<void> {
    if (ready || worker) return Promise.resolve();
    return new Promise((resolve, reject) => {
      let created: WorkerPort<WorkerRequest>;
      try {
        created = createWorker();
      } catch (error) {
        console.error("Failed to initialize Web Worker:", error);
        reject(error instanceof Error ? error : new Error(String(error)));
        return;
      }
      worker = created;
      created.onmessage = (event) => onReply(event.data);
      created.onerror = (event) => {
        console.error("Web Worker error:", event);
        if (worker !== created) return;
        worker = undefined;
        ready = false;
        created.terminate();
        // A dropped worker answers nothing more: its requests go back to the page at once.
        for (const id of [...pending.keys()]) settle(id, (request) => request.reject(new Error(`Web Worker error: ${event.message ?? "unknown"}`)));
        reject(new Error(`Web Worker error: ${event.message ?? "unknown"}`));
      };
      setTimeout(() => {
        if (worker !== created) return;
        ready = true;
        resolve();
      }, WORKER_READY_DELAY_MS);
    });
  }

  function sendWorkerRequest<T extends WorkerRequestType>(type: T, data: WorkerRequestData): Promise<WorkerAnswers[T]> {
    return new Promise((resolve, reject) => {
      if (!ready || !worker) {
        reject(new Error("Web Worker not ready"));
        return;
      }
      counter += 1;
      const id = `req_${now()}_${counter}`;
      let message: WorkerRequestData = data;
      const src = data.src;
      if (typeof src === "object" && "cols" in src && typeof src.cols === "number") {
        try {
          message = { ...data, src: matToDataURL(src, "image/png", 0.92) };
        } catch (error) {
          console.error("Failed to convert Mat to dataURL for worker:", error);
          reject(error instanceof Error ? error : new Error("Mat to dataURL conversion failed"));
          return;
        }
      }
      const timer = setTimeout(() => settle(id, (request) => request.reject(new Error("Worker request timeout"))), WORKER_REQUEST_TIMEOUT_MS);
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject, timer });
      worker.postMessage({ type, data: message, id });
    });
  }

  return { initImageWorker, sendWorkerRequest };
}
