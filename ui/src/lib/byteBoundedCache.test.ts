import { describe, expect, it } from "vitest";

import { ByteBoundedCache } from "./byteBoundedCache";

// Each step: an operation on a cache of 10 bytes, then the keys it holds (least recently used
// first) and their bytes.
type Step = ["set", string, number] | ["get", string] | ["delete", string];

function run(steps: Step[]) {
  const cache = new ByteBoundedCache<string, string>(10);
  for (const step of steps) {
    if (step[0] === "set") cache.set(step[1], `value of ${step[1]}`, step[2]);
    else if (step[0] === "get") cache.get(step[1]);
    else cache.delete(step[1]);
  }
  const keys = ["a", "b", "c", "d", "e"].filter((key) => cache.has(key));
  return { keys, bytes: cache.bytes, size: cache.size };
}

describe("ByteBoundedCache", () => {
  it.each<[string, Step[], string[], number]>([
    ["entries that fit are all kept", [["set", "a", 4], ["set", "b", 6]], ["a", "b"], 10],
    ["one byte over lets the oldest go", [["set", "a", 4], ["set", "b", 6], ["set", "c", 1]], ["b", "c"], 7],
    ["a read makes an entry the newest", [["set", "a", 4], ["set", "b", 6], ["get", "a"], ["set", "c", 1]], ["a", "c"], 5],
    ["a large entry lets several go", [["set", "a", 3], ["set", "b", 3], ["set", "c", 3], ["set", "d", 8]], ["d"], 8],
    ["an entry larger than the bound is not kept and keeps the rest", [["set", "a", 3], ["set", "b", 11]], ["a"], 3],
    ["replacing an entry counts its new size only", [["set", "a", 6], ["set", "a", 2], ["set", "b", 8]], ["a", "b"], 10],
    ["a deleted entry frees its bytes", [["set", "a", 6], ["delete", "a"], ["set", "b", 10]], ["b"], 10],
    ["a missing key deletes nothing", [["set", "a", 6], ["delete", "e"], ["get", "e"]], ["a"], 6],
  ])("%s", (_, steps, keys, bytes) => {
    expect(run(steps)).toEqual({ keys, bytes, size: keys.length });
  });

  it("answers the value kept, and drops what a rule picks", () => {
    const cache = new ByteBoundedCache<string, number>(100);
    cache.set("one", 1, 10);
    cache.set("two", 2, 10);
    cache.set("three", 3, 10);
    expect(cache.get("two")).toBe(2);
    cache.deleteWhere((value) => value % 2 === 1);
    expect([cache.get("one"), cache.get("two"), cache.get("three"), cache.bytes]).toEqual([undefined, 2, undefined, 10]);
  });
});
