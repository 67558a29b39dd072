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

import { callWorker, startImageWorker, type WorkerPort } from "../imaging/workerPort";
import type { OperationState, PrintSettings } from "../types";
import { planPage } from "./composePage";
import { sourceMimeType, workerStopped, type ComposeRequest } from "./composeRequest";
import type { MarkFrame } from "../geometry/print";

// What the composition asks of its worker.
export type CompositionWorker = WorkerPort<ComposeRequest>;

const startCompositionWorker = (): CompositionWorker => startImageWorker("print-composition");

const pageAnswered = (data: unknown): string => {
  if (typeof data !== "string") throw new Error("The image worker answered no page");
  return data;
};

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
    return await callWorker(worker, { type: "compose", id, data: { source, operationState, settings, frame } }, { answer: pageAnswered, stopped: workerStopped });
  } finally {
    worker.terminate();
  }
}
