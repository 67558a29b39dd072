import { describe, expect, it, vi } from "vitest";

import { createStore } from "./store";

describe("createStore", () => {
  it("lays changes over the snapshot, replaces it whole, and tells every subscriber until it leaves", () => {
    const store = createStore({ count: 0, name: "a" });
    const first = vi.fn();
    const second = vi.fn();
    const leave = store.subscribe(first);
    store.subscribe(second);
    const before = store.getSnapshot();

    store.set({ count: 1 });
    expect(store.getSnapshot()).toEqual({ count: 1, name: "a" });
    expect(before).toEqual({ count: 0, name: "a" });
    leave();
    store.replace({ count: 5, name: "b" });
    expect(store.getSnapshot()).toEqual({ count: 5, name: "b" });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);
  });
});
