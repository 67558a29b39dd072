import { describe, expect, it } from "vitest";

import { createLoadQueue, type LoadTicket } from "./loadQueue";

// A queue of two at a time whose loads finish when told: `started` lists the keys in the order
// their loads began, `settled` each ticket's outcome by its name.
function harness() {
  const queue = createLoadQueue<string>(2);
  const started: string[] = [];
  const finishers = new Map<string, { ok: () => void; fail: () => void }>();
  const tickets = new Map<string, LoadTicket<string>>();
  const settled: Record<string, string> = {};
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    started,
    settled,
    counts: () => queue.counts(),
    async ask(ticketName: string, key: string) {
      const ticket = queue.request(key, () => {
        started.push(key);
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
