// Tells whether the image library's heap is laid out as it was: a large block is placed at the same
// address only when nothing that was allocated in between is still held.
import type { OpenCV } from "../lib/imaging/opencv";

const PROBE_BYTES = 64 * 1024 * 1024;

interface Allocator {
  _malloc(bytes: number): number;
  _free(pointer: number): void;
}

export function heapProbe(cv: OpenCV): { unchanged(): boolean } {
  const allocator = cv as unknown as Allocator;
  const probe = () => {
    const pointer = allocator._malloc(PROBE_BYTES);
    allocator._free(pointer);
    return pointer;
  };
  const before = probe();
  return { unchanged: () => probe() === before };
}
