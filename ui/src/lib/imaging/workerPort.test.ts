import { describe, expect, it } from "vitest";

import { callWorker, type WorkerPort } from "./workerPort";
import { errorReply, type WorkerReply } from "./workerProtocol";

// A worker that keeps what it is sent; the test answers for it.
function fakeWorker() {
  const sent: { id: string }[] = [];
  const worker: WorkerPort<{ id: string }> = {
    postMessage: (message) => void sent.push(message),
    terminate: () => {},
    onmessage: null,
    onerror: null,
  };
  const reply = (data: WorkerReply) => worker.onmessage?.({ data });
  return { worker, sent, reply };
}

const options = {
  answer: (data: unknown) => {
    if (typeof data !== "string") throw new Error("no page");
    return data;
  },
  stopped: (reason: string) => new Error(`stopped (${reason})`),
};

describe("one call of a worker", () => {
  it.each<[string, (fake: ReturnType<typeof fakeWorker>) => void, string | Error]>([
    ["answers its own reply, not another id's", ({ reply }) => (reply({ type: "success", data: "other", id: "b" }), reply({ type: "success", data: "page", id: "a" })), "page"],
    ["fails with an error reply's text", ({ reply }) => reply({ type: "error", error: "cannot", id: "a" }), new Error("cannot")],
    ["fails when the answer is not what was asked", ({ reply }) => reply({ type: "success", data: 7, id: "a" }), new Error("no page")],
    ["fails when the worker stops, with the web view's reason", ({ worker }) => worker.onerror?.({ message: "out of memory" }), new Error("stopped (out of memory)")],
    ["or without one", ({ worker }) => worker.onerror?.({}), new Error("stopped (no reason given)")],
  ])("%s", async (_, act, expected) => {
    const fake = fakeWorker();
    const call = callWorker(fake.worker, { id: "a" }, options);
    expect(fake.sent).toEqual([{ id: "a" }]);
    act(fake);
    if (expected instanceof Error) await expect(call).rejects.toThrow(expected.message);
    else await expect(call).resolves.toBe(expected);
  });
});

describe("the worker's one error reply", () => {
  const library = { exceptionFromPtr: (pointer: number) => ({ msg: ` error ${pointer} in the library ` }) } as never;
  it.each<[string, unknown, string]>([
    ["an error's message", new Error("The request carries no image"), "The request carries no image"],
    ["a text thrown as it is", "bad", "bad"],
    ["the image library's number in its own words", 42, "error 42 in the library"],
    ["an error without a message", new Error(""), "Unknown error"],
    ["anything else", { reason: "?" }, "Unknown error"],
  ])("%s", (_, thrown, text) => {
    expect(errorReply("r", thrown, library)).toEqual({ type: "error", error: text, id: "r" });
  });
});
