// The print's image worker on the page's side. A print is composed in a worker of its own, which
// ends with the print and gives back all the memory the print took (the image library's never
// shrinks); a fresh one is made at once and loads the library meanwhile, so that the next print
// finds it ready. The warm worker is kept only while prints are expected (the Print tab is shown).
import type { PrintData } from "../composition/printRequest";
import type { WorkerReply } from "../imaging/workerProtocol";
import type { PrintAnswer } from "../native";
import type { MarkFrame } from "../geometry/print";
import type { OperationState, PrintSettings } from "../types";

// The part of a Worker the print uses.
export interface PrintWorker {
  postMessage(message: { type: "warm" | "print"; id: string; data?: PrintData }): void;
  terminate(): void;
  onmessage: ((event: { data: WorkerReply }) => void) | null;
  onerror: ((event: { message?: string }) => void) | null;
}

export type PrintStoredPhoto = (
  photoId: string,
  operationState: OperationState | null | undefined,
  settings: PrintSettings,
  frame: MarkFrame | null,
) => Promise<PrintAnswer>;

interface PrintWorkers {
  // Makes a worker ready for the next print, unless one is.
  warm(): void;
  // Ends the waiting worker, if any.
  cool(): void;
  print: PrintStoredPhoto;
}

export function createPrintWorkers(start: () => PrintWorker): PrintWorkers {
  let waiting: PrintWorker | undefined;
  let keepWarm = false;
  let requests = 0;

  const fresh = () => {
    const worker = start();
    worker.postMessage({ type: "warm", id: `warm_${++requests}` });
    return worker;
  };

  return {
    warm() {
      keepWarm = true;
      waiting ??= fresh();
    },
    cool() {
      keepWarm = false;
      waiting?.terminate();
      waiting = undefined;
    },
    async print(photoId, operationState, settings, frame) {
      const worker = waiting ?? fresh();
      waiting = undefined;
      const id = `print_${++requests}`;
      try {
        return await new Promise<PrintAnswer>((resolve, reject) => {
          worker.onmessage = ({ data: reply }) => {
            if (reply?.id !== id) return;
            if (reply.type === "success") resolve((reply.data ?? null) as PrintAnswer);
            else reject(new Error(reply.error));
          };
          worker.onerror = (event) => reject(new Error(`The page could not be composed: the image worker stopped (${event.message || "no reason given"})`));
          worker.postMessage({ type: "print", id, data: { photoId, operationState, settings, frame } });
        });
      } finally {
        worker.terminate();
        if (keepWarm) waiting ??= fresh();
      }
    },
  };
}

export const printWorkers = createPrintWorkers(
  () => new Worker(new URL("../../worker/imageWorker.ts", import.meta.url), { name: "print" }) as unknown as PrintWorker,
);
