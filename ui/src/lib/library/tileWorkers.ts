// A few tiles' workers (worker/tileWorker.ts), each asked in turn by how little it has to do, so
// that a screen of tiles is brought down on several threads beside the page's.
import type { TileReply, TileRequest } from "./tileSize";

// Threads for the tiles: most of a small machine, never more than a screen's worth needs.
const WORKERS = Math.max(1, Math.min(3, (globalThis.navigator?.hardwareConcurrency ?? 2) - 1));
// A worker that answers nothing within this long is given up and its tiles made on the page.
const REPLY_LIMIT_MS = 30_000;

interface Pending {
  resolve(image: string): void;
  reject(reason: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

interface TileWorker {
  worker: Worker;
  pending: Map<number, Pending>;
}

const workers: (TileWorker | undefined)[] = [];
let nextId = 0;

function drop(slot: number, reason: Error) {
  const held = workers[slot];
  if (!held) return;
  workers[slot] = undefined;
  held.worker.terminate();
  for (const pending of held.pending.values()) {
    clearTimeout(pending.timer);
    pending.reject(reason);
  }
}

function start(slot: number): TileWorker {
  const worker = new Worker(new URL("../../worker/tileWorker.ts", import.meta.url), { name: `tiles-${slot}` });
  const held: TileWorker = { worker, pending: new Map() };
  worker.onmessage = ({ data }: MessageEvent<TileReply>) => {
    const pending = held.pending.get(data.id);
    if (!pending) return;
    held.pending.delete(data.id);
    clearTimeout(pending.timer);
    if ("image" in data) pending.resolve(data.image);
    else pending.reject(new Error(data.error));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    drop(slot, new Error(`Tile worker failed: ${event.message}`));
  };
  workers[slot] = held;
  return held;
}

// The least busy worker, started when its slot is empty.
function leastBusy(): { slot: number; held: TileWorker } {
  let best = 0;
  for (let slot = 1; slot < WORKERS; ++slot) {
    if ((workers[slot]?.pending.size ?? 0) < (workers[best]?.pending.size ?? 0)) best = slot;
  }
  return { slot: best, held: workers[best] ?? start(best) };
}

export const tileWorkersAvailable = (): boolean => typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined";

// The thumbnail brought down to a tile's image by a worker.
export function shrinkInWorker(request: Omit<TileRequest, "id">): Promise<string> {
  const { slot, held } = leastBusy();
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => drop(slot, new Error("Tile worker did not answer")), REPLY_LIMIT_MS);
    held.pending.set(id, { resolve, reject, timer });
    held.worker.postMessage({ ...request, id } satisfies TileRequest);
  });
}
