import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createImageLibraryLoader, type LibraryScope } from "./imageLibraryLoader";
import type { LibraryHolder, OpenCV } from "./opencv";

// A library with the two core functions and, like the real module object, a `then` that never
// calls back: resolving a promise with it would hang.
const fakeLibrary = (extra: object = {}) =>
  ({ imread: () => {}, Mat: function Mat() {}, then: () => {}, ...extra }) as unknown as OpenCV;

function deferred() {
  let resolve!: (holder: LibraryHolder) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<LibraryHolder>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe("loading the page's image library", () => {
  it("shares one import between waiters and answers ready once loaded", async () => {
    const scope: LibraryScope = {};
    const pending = deferred();
    const importLibrary = vi.fn(() => pending.promise);
    const loader = createImageLibraryLoader({ importLibrary, scope });
    const first = loader.ensureImageLibrary();
    const second = loader.ensureImageLibrary();
    expect(loader.isOpenCVReady()).toBe(false);
    const library = fakeLibrary();
    pending.resolve({ cv: library });
    await expect(Promise.all([first, second])).resolves.toEqual([undefined, undefined]);
    expect(importLibrary).toHaveBeenCalledTimes(1);
    expect(scope.cv).toBe(library);
    expect(loader.isOpenCVReady()).toBe(true);
    expect(loader.getImageLibrary()).toBe(library);
    await loader.ensureImageLibrary();
    expect(importLibrary).toHaveBeenCalledTimes(1);
  });

  it("fails every wait after 30 s, and serves new waits once a late load completes", async () => {
    const scope: LibraryScope = {};
    const pending = deferred();
    const loader = createImageLibraryLoader({ importLibrary: () => pending.promise, scope });
    const first = loader.ensureImageLibrary();
    const firstFailure = expect(first).rejects.toThrow("Image Library loading timeout");
    await vi.advanceTimersByTimeAsync(29_999);
    await vi.advanceTimersByTimeAsync(1);
    await firstFailure;
    await expect(loader.ensureImageLibrary()).rejects.toThrow("Image Library loading timeout");
    pending.resolve({ cv: fakeLibrary() });
    await vi.advanceTimersByTimeAsync(0);
    expect(loader.isOpenCVReady()).toBe(true);
    await expect(loader.ensureImageLibrary()).resolves.toBeUndefined();
  });

  it.each([
    {
      name: "an import failure without a global library",
      importLibrary: () => Promise.reject(new Error("script failed")),
      scope: {},
      outcome: "Image Library not available through any method",
    },
    {
      name: "an import failure with a global library already there",
      importLibrary: () => Promise.reject(new Error("script failed")),
      scope: { cv: fakeLibrary() },
      outcome: undefined,
    },
    {
      name: "a library without its matrix type",
      importLibrary: () => Promise.resolve({ cv: fakeLibrary({ Mat: undefined }) }),
      scope: {},
      outcome: "Image Library core functions are not available after initialization",
    },
  ])("$name", async ({ importLibrary, scope, outcome }) => {
    const loader = createImageLibraryLoader({ importLibrary, scope: scope as LibraryScope });
    if (outcome) await expect(loader.loadImageLibrary()).rejects.toThrow(outcome);
    else await expect(loader.loadImageLibrary()).resolves.toBeUndefined();
    // A failed attempt stays the answer: it is not retried.
    if (outcome) await expect(loader.ensureImageLibrary()).rejects.toThrow(outcome);
  });

  it("a library that becomes usable by other means is noticed by the readiness test", async () => {
    const scope: LibraryScope = {};
    const loader = createImageLibraryLoader({ importLibrary: () => new Promise(() => {}), scope });
    expect(loader.isOpenCVReady()).toBe(false);
    scope.cv = fakeLibrary();
    expect(loader.isOpenCVReady()).toBe(true);
    await expect(loader.ensureImageLibrary()).resolves.toBeUndefined();
  });

  it.each([
    { scope: {}, error: "Image Library is not loaded" },
    { scope: { cv: { Mat: () => {} } }, error: "Image Library imread function is not available" },
    { scope: { cv: { imread: () => {} } }, error: "Image Library Mat constructor is not available" },
  ])("getImageLibrary refuses $scope with $error", ({ scope, error }) => {
    const loader = createImageLibraryLoader({ importLibrary: () => new Promise(() => {}), scope });
    expect(() => loader.getImageLibrary()).toThrow(error);
  });
});
