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
