import { describe, expect, it } from "vitest";

import { BATCH_LIMIT, limitedRunner, storeBatch } from "./batch";

// A store whose calls stay open until the test settles them.
function controlledStore() {
  const open: { item: number; settle: (ok: boolean | Error) => void }[] = [];
  let outstanding = 0;
  let most = 0;
  const store = (item: number) =>
    new Promise<boolean>((resolve, reject) => {
      outstanding++;
      most = Math.max(most, outstanding);
      open.push({
        item,
        settle: (ok) => {
          outstanding--;
          if (ok instanceof Error) reject(ok);
          else resolve(ok);
        },
      });
    });
  return { store, open, most: () => most };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("storeBatch", () => {
  it("keeps at most four outstanding and starts the next as each one finishes", async () => {
    const { store, open, most } = controlledStore();
    const done = storeBatch(Array.from({ length: 10 }, (_, i) => i), store);
    await tick();
    expect(open.map((call) => call.item)).toEqual([0, 1, 2, 3]);
    open[2].settle(true);
    await tick();
    expect(open.map((call) => call.item)).toEqual([0, 1, 2, 3, 4]);
    // Finish the rest in an arbitrary order: some fail, one throws.
    for (let index = 0; index < 10; ++index) {
      while (open.length <= index) await tick();
      if (index === 2) continue;
      open[index].settle(index === 5 ? new Error("unreadable") : index !== 7);
      await tick();
    }
    expect(await done).toBe(8);
    expect(most()).toBe(BATCH_LIMIT);
  });

  it.each([
    [0, 0],
    [1, 1],
    [3, 3],
  ])("a batch of %i runs %i at once", async (size, running) => {
    const { store, open, most } = controlledStore();
    const done = storeBatch(Array.from({ length: size }, (_, i) => i), store);
    await tick();
    expect(open).toHaveLength(running);
    open.forEach((call) => call.settle(true));
    expect(await done).toBe(size);
    expect(most()).toBe(running);
  });
});

describe("limitedRunner", () => {
  it("runs tasks as they come, at most four at once, the waiting ones in their order, whether or not a task fails", async () => {
    const { store, open, most } = controlledStore();
    const run = limitedRunner();
    const answers = Array.from({ length: 10 }, (_, i) => run(() => store(i)).then((ok) => `${i}:${ok}`, (error) => `${i}:${error.message}`));
    await tick();
    expect(open.map((call) => call.item)).toEqual([0, 1, 2, 3]);
    open[1].settle(new Error("unreadable"));
    open[3].settle(true);
    await tick();
    expect(open.map((call) => call.item)).toEqual([0, 1, 2, 3, 4, 5]);
    // One that comes while others wait takes its turn after them.
    answers.push(run(() => store(10)).then((ok) => `10:${ok}`));
    for (let index = 0; index < 11; ++index) {
      while (open.length <= index) await tick();
      if (index !== 1 && index !== 3) open[index].settle(index !== 7);
      await tick();
    }
    expect(open.map((call) => call.item)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(await Promise.all(answers)).toEqual(["0:true", "1:unreadable", "2:true", "3:true", "4:true", "5:true", "6:true", "7:false", "8:true", "9:true", "10:true"]);
    expect(most()).toBe(BATCH_LIMIT);
  });
});
