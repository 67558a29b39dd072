import { afterEach, describe, expect, it, vi } from "vitest";

import { createLoadQueue, type LoadTicket } from "./loadQueue";

// A queue of two at a time whose loads finish when told: `started` lists the keys in the order
// their loads began, `settled` each ticket's outcome by its name.
// With a time limit, the clock is a fake one that `wait` moves on; `wanted` tells what the loads of
// the keys given would now hear of whether anyone waits for them.
function harness(timeLimitMs?: number) {
  const queue = createLoadQueue<string>(2, timeLimitMs);
  const started: string[] = [];
  const finishers = new Map<string, { ok: () => void; fail: () => void }>();
  const tickets = new Map<string, LoadTicket<string>>();
  const settled: Record<string, string> = {};
  const askers = new Map<string, () => boolean>();
  const flush = () => (timeLimitMs === undefined ? new Promise((resolve) => setTimeout(resolve, 0)) : vi.advanceTimersByTimeAsync(0));
  return {
    started,
    settled,
    wanted: (keys: string[]) => Object.fromEntries(keys.map((key) => [key, askers.get(key)?.()])),
    async wait(ms: number) {
      await vi.advanceTimersByTimeAsync(ms);
    },
    counts: () => queue.counts(),
    async ask(ticketName: string, key: string) {
      const ticket = queue.request(key, (wanted) => {
        started.push(key);
        askers.set(key, wanted);
        return new Promise<string>((resolve, reject) =>
          finishers.set(key, { ok: () => resolve(`loaded ${key}`), fail: () => reject(new Error(`no ${key}`)) }),
        );
      });
      tickets.set(ticketName, ticket);
      ticket.result.then(
        (value) => (settled[ticketName] = value),
        (error: Error) => (settled[ticketName] = error.message),
      );
      await flush();
    },
    async finish(key: string, ok = true) {
      const finisher = finishers.get(key);
      if (!finisher) throw new Error(`${key} never started`);
      if (ok) finisher.ok();
      else finisher.fail();
      await flush();
    },
    async cancel(ticketName: string) {
      tickets.get(ticketName)?.cancel();
      await flush();
    },
  };
}

type Step = ["ask", string, string] | ["finish", string] | ["fail", string] | ["cancel", string];

describe("createLoadQueue", () => {
  it.each<[string, Step[], string[], Record<string, string>]>([
    [
      "two at a time, the most recently asked for next",
      [["ask", "t1", "a"], ["ask", "t2", "b"], ["ask", "t3", "c"], ["ask", "t4", "d"], ["finish", "a"], ["finish", "b"]],
      ["a", "b", "d", "c"],
      { t1: "loaded a", t2: "loaded b" },
    ],
    [
      "one key asked for twice loads once for both",
      [["ask", "t1", "a"], ["ask", "t2", "a"], ["finish", "a"]],
      ["a"],
      { t1: "loaded a", t2: "loaded a" },
    ],
    [
      "a waiting load asked for again moves to the front",
      [["ask", "t1", "a"], ["ask", "t2", "b"], ["ask", "t3", "c"], ["ask", "t4", "d"], ["ask", "t5", "c"], ["finish", "a"]],
      ["a", "b", "c"],
      { t1: "loaded a" },
    ],
    [
      "a waiting load called off never starts",
      [["ask", "t1", "a"], ["ask", "t2", "b"], ["ask", "t3", "c"], ["cancel", "t3"], ["finish", "a"], ["finish", "b"]],
      ["a", "b"],
      { t1: "loaded a", t2: "loaded b" },
    ],
    [
      "a waiting load still wanted by another caller starts",
      [["ask", "t1", "a"], ["ask", "t2", "b"], ["ask", "t3", "c"], ["ask", "t4", "c"], ["cancel", "t3"], ["finish", "a"], ["finish", "c"]],
      ["a", "b", "c"],
      { t1: "loaded a", t4: "loaded c" },
    ],
    [
      "a running load called off runs on for the others, and its caller hears nothing",
      [["ask", "t1", "a"], ["ask", "t2", "a"], ["cancel", "t1"], ["finish", "a"]],
      ["a"],
      { t2: "loaded a" },
    ],
    [
      "a failed load tells its callers and the next one starts",
      [["ask", "t1", "a"], ["ask", "t2", "b"], ["ask", "t3", "c"], ["fail", "a"]],
      ["a", "b", "c"],
      { t1: "no a" },
    ],
    [
      "a key loaded before is loaded again when asked for again",
      [["ask", "t1", "a"], ["finish", "a"], ["ask", "t2", "a"]],
      ["a", "a"],
      { t1: "loaded a" },
    ],
  ])("%s", async (_, steps, started, settled) => {
    const queue = harness();
    for (const [op, first, second] of steps) {
      if (op === "ask") await queue.ask(first, second as string);
      else if (op === "finish") await queue.finish(first);
      else if (op === "fail") await queue.finish(first, false);
      else await queue.cancel(first);
    }
    expect(queue.started).toEqual(started);
    expect(queue.settled).toEqual(settled);
  });

  describe("with a time limit of 1,000 ms", () => {
    afterEach(() => {
      vi.useRealTimers();
    });
    type TimedStep = Step | ["wait", number];
    const late = "The load did not finish within 1000 ms";
    it.each<[string, TimedStep[], string[], Record<string, string>, Record<string, boolean>]>([
      [
        "a load that never answers gives its slot up and fails its callers",
        [["ask", "t1", "a"], ["ask", "t2", "b"], ["ask", "t3", "c"], ["wait", 1000]],
        ["a", "b", "c"],
        { t1: late, t2: late },
        { a: false, b: false, c: true },
      ],
      [
        "a load that answers after the limit reaches nobody, and is loaded afresh when asked again",
        [["ask", "t1", "a"], ["wait", 1000], ["finish", "a"], ["ask", "t2", "a"], ["finish", "a"]],
        ["a", "a"],
        { t1: late, t2: "loaded a" },
        {},
      ],
      [
        "a load that answers in time is not failed later",
        [["ask", "t1", "a"], ["wait", 999], ["finish", "a"], ["wait", 5000]],
        ["a"],
        { t1: "loaded a" },
        {},
      ],
      [
        "the limit counts from the load's start, not from its ask",
        [["ask", "t1", "a"], ["ask", "t2", "b"], ["ask", "t3", "c"], ["wait", 900], ["finish", "a"], ["wait", 900], ["finish", "c"]],
        ["a", "b", "c"],
        { t1: "loaded a", t2: late, t3: "loaded c" },
        { b: false },
      ],
      [
        "a running load called off still gives its slot up in time",
        [["ask", "t1", "a"], ["ask", "t2", "b"], ["cancel", "t1"], ["ask", "t3", "c"], ["wait", 1000]],
        ["a", "b", "c"],
        { t2: late },
        { a: false, b: false, c: true },
      ],
    ])("%s", async (_, steps, started, settled, wanted) => {
      vi.useFakeTimers();
      const queue = harness(1000);
      for (const [op, first, second] of steps) {
        if (op === "ask") await queue.ask(first, second as string);
        else if (op === "finish") await queue.finish(first);
        else if (op === "fail") await queue.finish(first, false);
        else if (op === "wait") await queue.wait(first);
        else await queue.cancel(first);
      }
      expect([queue.started, queue.settled, queue.wanted(Object.keys(wanted))]).toEqual([started, settled, wanted]);
    });
  });

  it("tells a running load whether anyone still waits for it", async () => {
    const queue = createLoadQueue<boolean>(1);
    let proceed = () => {};
    const asked: boolean[] = [];
    const load = (wanted: () => boolean) =>
      new Promise<boolean>((resolve) => {
        asked.push(wanted());
        proceed = () => resolve(wanted());
      });
    const first = queue.request("a", load);
    const second = queue.request("a", load);
    await new Promise((resolve) => setTimeout(resolve, 0));
    first.cancel();
    proceed();
    expect([asked, await second.result]).toEqual([[true], true]);

    const alone = queue.request("b", load);
    let heard = false;
    void alone.result.then(() => (heard = true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    alone.cancel();
    proceed();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([asked, heard, queue.counts()]).toEqual([[true, true], false, { running: 0, waiting: 0 }]);
  });

  it("counts its running and waiting loads", async () => {
    const queue = harness();
    for (const key of ["a", "b", "c"]) await queue.ask(key, key);
    expect(queue.counts()).toEqual({ running: 2, waiting: 1 });
    await queue.cancel("c");
    await queue.finish("a");
    expect(queue.counts()).toEqual({ running: 1, waiting: 0 });
  });
});
