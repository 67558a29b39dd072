// The print's image worker on the page's side. A print is composed in a worker of its own, which
// ends with the print and gives back all the memory the print took (the image library's never
// shrinks); a fresh one is made at once and loads the library meanwhile, so that the next print
// finds it ready. The warm worker is kept only while prints are expected (the Print tab is shown).
import { workerStopped } from "../composition/composeRequest";
import type { PrintData } from "../composition/printRequest";
import { callWorker, startImageWorker, type WorkerPort } from "../imaging/workerPort";
import type { PrintAnswer } from "../native";
import type { MarkFrame } from "../geometry/print";
import type { OperationState, PrintSettings } from "../types";

// What the print asks of its worker.
export type PrintWorker = WorkerPort<{ type: "warm" | "print"; id: string; data?: PrintData }>;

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
        return await callWorker(worker, { type: "print", id, data: { photoId, operationState, settings, frame } }, { answer: (data) => (data ?? null) as PrintAnswer, stopped: workerStopped });
      } finally {
        worker.terminate();
        if (keepWarm) waiting ??= fresh();
      }
    },
  };
}

export const printWorkers = createPrintWorkers(() => startImageWorker("print"));
