import { describe, expect, it } from "vitest";

import { testPrintSettings } from "../../test/printSettings";
import { createPrintWorkers, type PrintWorker } from "./printWorker";

// Workers that note what they are sent and answer a print as told.
function fakeWorkers(answer: (id: string) => unknown) {
  const made: Array<PrintWorker & { sent: string[]; ended: boolean }> = [];
  const start = () => {
    const worker = {
      sent: [] as string[],
      ended: false,
      onmessage: null as PrintWorker["onmessage"],
      onerror: null as PrintWorker["onerror"],
      postMessage(message: { type: string; id: string }) {
        worker.sent.push(message.type);
        if (message.type === "print") queueMicrotask(() => worker.onmessage?.({ data: answer(message.id) as never }));
      },
      terminate() {
        worker.ended = true;
      },
    };
    made.push(worker);
    return worker;
  };
  return { made, workers: createPrintWorkers(start) };
}

const settings = testPrintSettings({});

describe("the print's workers", () => {
  it("a print takes the waiting worker, ends it with the print and leaves a fresh one waiting", async () => {
    const { made, workers } = fakeWorkers((id) => ({ type: "success", data: null, id }));
    workers.warm();
    workers.warm();
    expect(made.map((w) => w.sent)).toEqual([["warm"]]);
    expect(await workers.print("p1", null, settings, null)).toBeNull();
    expect(made.map((w) => [w.sent, w.ended])).toEqual([[["warm", "print"], true], [["warm"], false]]);
    workers.cool();
    expect(made[1].ended).toBe(true);
    // Without a waiting worker a print makes its own, and none is left behind.
    expect(await workers.print("p1", null, settings, null)).toBeNull();
    expect(made).toHaveLength(3);
    expect(made[2].ended).toBe(true);
  });

  it("the worker's failure fails the print, and the worker still ends", async () => {
    const { made, workers } = fakeWorkers((id) => ({ type: "error", error: "Printing failed: Failed to start print document", id }));
    await expect(workers.print("p1", null, settings, null)).rejects.toThrow("Printing failed: Failed to start print document");
    expect(made[0].ended).toBe(true);
  });
});
