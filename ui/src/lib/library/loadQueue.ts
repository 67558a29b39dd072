// Loads that run a few at a time, the most recently asked for first, and that can be called off
// while they wait: a library scrolled fast asks for the tiles it passes, and the tiles where it
// stops must not wait behind them. A load that has not settled within the queue's time limit gives
// its slot up and fails its callers, so that one answer that never comes cannot hold a slot for good.

export interface LoadTicket<T> {
  // Settles with the load's outcome; never settles once called off.
  result: Promise<T>;
  // Calls the load off for this caller; a load nobody waits for any more does not start.
  cancel(): void;
}

interface Waiter<T> {
  resolve(value: T): void;
  reject(reason: unknown): void;
}

// A load is told, while it runs, whether anyone still waits for it, so that it can skip its
// costly steps once nobody does.
type Start<T> = (wanted: () => boolean) => Promise<T>;

interface Job<T> {
  start: Start<T>;
  waiters: Set<Waiter<T>>;
  running: boolean;
  // Given up after the time limit: whatever it answers later reaches nobody.
  abandoned: boolean;
}

// The failure of a load that did not settle in time.
class LoadTimedOut extends Error {
  constructor(limitMs: number) {
    super(`The load did not finish within ${limitMs} ms`);
    this.name = "LoadTimedOut";
  }
}

interface LoadQueue<T> {
  // The load under `key`: one already waiting or running is shared (and, waiting, moved to the front).
  request(key: string, start: Start<T>): LoadTicket<T>;
  // How many loads are running and how many wait.
  counts(): { running: number; waiting: number };
}

export function createLoadQueue<T>(limit: number, timeLimitMs = Number.POSITIVE_INFINITY): LoadQueue<T> {
  const jobs = new Map<string, Job<T>>();
  // Waiting keys, the most recently asked for last.
  let waiting: string[] = [];
  let running = 0;

  const pump = () => {
    while (running < limit && waiting.length > 0) {
      const key = waiting.pop() as string;
      const job = jobs.get(key) as Job<T>;
      job.running = true;
      running++;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const outcome = Promise.resolve().then(() => job.start(() => !job.abandoned && job.waiters.size > 0));
      const late = new Promise<never>((_, reject) => {
        if (Number.isFinite(timeLimitMs)) timer = setTimeout(() => reject(new LoadTimedOut(timeLimitMs)), timeLimitMs);
      });
      Promise.race([outcome, late])
        .then(
          (value) => job.waiters.forEach((waiter) => waiter.resolve(value)),
          (reason: unknown) => {
            if (reason instanceof LoadTimedOut) job.abandoned = true;
            job.waiters.forEach((waiter) => waiter.reject(reason));
          },
        )
        .finally(() => {
          clearTimeout(timer);
          running--;
          if (jobs.get(key) === job) jobs.delete(key);
          pump();
        });
    }
  };

  const request = (key: string, start: Start<T>): LoadTicket<T> => {
    let job = jobs.get(key);
    if (!job) {
      job = { start, waiters: new Set(), running: false, abandoned: false };
      jobs.set(key, job);
    } else if (!job.running) {
      waiting = waiting.filter((each) => each !== key);
    }
    if (!job.running) waiting.push(key);
    const held = job;
    let waiter: Waiter<T> | undefined;
    const result = new Promise<T>((resolve, reject) => {
      waiter = { resolve, reject };
    });
    held.waiters.add(waiter as Waiter<T>);
    pump();
    return {
      result,
      cancel: () => {
        if (!held.waiters.delete(waiter as Waiter<T>) || held.waiters.size > 0 || held.running) return;
        jobs.delete(key);
        waiting = waiting.filter((each) => each !== key);
      },
    };
  };

  return { request, counts: () => ({ running, waiting: waiting.length }) };
}
