// Stores a batch of files a few at a time: each time one finishes, the next starts.
export const BATCH_LIMIT = 4;

// Runs `store` on every item with at most `limit` outstanding and answers how many succeeded (a
// store succeeds when it resolves true). A store that throws counts as failed; the rest go on.
export async function storeBatch<T>(items: readonly T[], store: (item: T) => Promise<boolean>, limit = BATCH_LIMIT): Promise<number> {
  let next = 0;
  let stored = 0;
  const lane = async () => {
    while (next < items.length) {
      const item = items[next++];
      try {
        if (await store(item)) stored++;
      } catch {
        // The store reports its own failures; the batch only counts them out.
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
  return stored;
}

// Runs tasks as they come, at most `limit` at a time: a task that comes while `limit` run waits for
// one of them to end, in the order they came. Answers what the task answers.
export function limitedRunner(limit = BATCH_LIMIT): <T>(task: () => Promise<T>) => Promise<T> {
  let running = 0;
  const waiting: Array<() => void> = [];
  return async (task) => {
    // A task that ends hands its place straight to the next one waiting.
    if (running < limit) running++;
    else await new Promise<void>((resolve) => waiting.push(resolve));
    try {
      return await task();
    } finally {
      const next = waiting.shift();
      if (next) next();
      else running--;
    }
  };
}
