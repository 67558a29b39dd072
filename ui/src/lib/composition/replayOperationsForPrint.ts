// The one entry of the print composition: the stored photo, replayed with the editor's edits and
// laid on the page, as a JPEG data URL at quality 0.95.
//
// The page is composed in an image worker of its own, off the page's thread, so the page keeps
// answering the operator meanwhile; the worker ends with the print, and with it all the memory the
// composition took (the library's never shrinks).
//
// Every failure fails the composition with a message the print flow shows ("Print failed: ..."):
// answering the unprocessed photo instead would print, stretched to the paper, a page the operator
// never saw.

import type { WorkerReply } from "../imaging/workerProtocol";
import type { OperationState, PrintSettings } from "../types";
import { planPage } from "./composePage";
import { sourceMimeType, type ComposeRequest } from "./composeRequest";
import type { MarkFrame } from "../geometry/print";

// The part of a Worker the composition uses.
export interface CompositionWorker {
  postMessage(message: ComposeRequest): void;
  terminate(): void;
  onmessage: ((event: { data: WorkerReply }) => void) | null;
  onerror: ((event: { message?: string }) => void) | null;
}

const startCompositionWorker = (): CompositionWorker =>
  new Worker(new URL("../../worker/imageWorker.ts", import.meta.url), { name: "print-composition" }) as unknown as CompositionWorker;

let requests = 0;

export async function replayOperationsForPrint(
  source: string,
  operationState: OperationState | null | undefined,
  settings: PrintSettings,
  frame: MarkFrame | null | undefined,
  startWorker: () => CompositionWorker = startCompositionWorker,
): Promise<string> {
  // Settings and source are checked first: a page that cannot be composed is refused before any work.
  planPage(settings);
  sourceMimeType(source);
  const id = `compose_${++requests}`;
  const worker = startWorker();
  try {
    return await new Promise<string>((resolve, reject) => {
      worker.onmessage = ({ data: reply }) => {
        if (reply?.id !== id) return;
        if (reply.type === "success" && typeof reply.data === "string") resolve(reply.data);
        else reject(new Error(reply.type === "error" ? reply.error : "The image worker answered no page"));
      };
      worker.onerror = (event) => reject(new Error(`The page could not be composed: the image worker stopped (${event.message || "no reason given"})`));
      worker.postMessage({ type: "compose", id, data: { source, operationState, settings, frame } });
    });
  } finally {
    worker.terminate();
  }
}
