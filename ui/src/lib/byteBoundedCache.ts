// A map that keeps at most a given number of bytes of values, letting the least recently used go
// first, so that what a page holds stays bounded however many items it shows over time.

interface Held<V> {
  value: V;
  bytes: number;
}

export class ByteBoundedCache<K, V> {
  // A Map iterates in insertion order: re-inserting on use keeps the least recently used first.
  private readonly held = new Map<K, Held<V>>();
  private total = 0;

  constructor(private readonly maxBytes: number) {}

  get bytes(): number {
    return this.total;
  }

  get size(): number {
    return this.held.size;
  }

  has(key: K): boolean {
    return this.held.has(key);
  }

  // The value, now the most recently used.
  get(key: K): V | undefined {
    const entry = this.held.get(key);
    if (!entry) return undefined;
    this.held.delete(key);
    this.held.set(key, entry);
    return entry.value;
  }

  // Keeps the value as the most recently used and lets the least recently used go until the rest
  // fit; a value larger than the whole bound is not kept at all.
  set(key: K, value: V, bytes: number): void {
    this.delete(key);
    if (bytes > this.maxBytes) return;
    this.held.set(key, { value, bytes });
    this.total += bytes;
    for (const [oldest, entry] of this.held) {
      if (this.total <= this.maxBytes) break;
      this.held.delete(oldest);
      this.total -= entry.bytes;
    }
  }

  delete(key: K): boolean {
    const entry = this.held.get(key);
    if (!entry) return false;
    this.held.delete(key);
    this.total -= entry.bytes;
    return true;
  }

  // Drops the entries for which `drop` is true.
  deleteWhere(drop: (value: V, key: K) => boolean): void {
    for (const [key, entry] of this.held) if (drop(entry.value, key)) this.delete(key);
  }

  clear(): void {
    this.held.clear();
    this.total = 0;
  }
}
