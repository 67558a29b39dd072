// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installBridge } from "../test/bridge";
import { THUMBNAIL_LIFETIME_MS, ThumbnailCache } from "./thumbnailCache";

let cache: ThumbnailCache;
beforeEach(() => {
  vi.useFakeTimers();
  cache = new ThumbnailCache();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cache.destroy();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ThumbnailCache", () => {
  it("reads a thumbnail once and keeps it for a day", async () => {
    const bridge = installBridge({ read_file_as_base64: ({ filePath }) => `b64-of-${filePath}` });
    expect(await cache.getThumbnailFromFile("/p/a.jpg")).toBe("data:image/jpeg;base64,b64-of-/p/a.jpg");
    vi.advanceTimersByTime(THUMBNAIL_LIFETIME_MS - 1);
    expect(await cache.getThumbnailFromFile("/p/a.jpg")).toBe("data:image/jpeg;base64,b64-of-/p/a.jpg");
    expect(bridge.calls("read_file_as_base64")).toEqual([{ filePath: "/p/a.jpg" }]);

    vi.advanceTimersByTime(1);
    await cache.getThumbnailFromFile("/p/a.jpg");
    expect(bridge.calls("read_file_as_base64")).toHaveLength(2);
  });

  it.each([
    ["an empty file", () => "", "Thumbnail file is empty:"],
    [
      "a failed read",
      () => {
        throw "Failed to read file /p/a.jpg: No such file or directory";
      },
      "Failed to load thumbnail from file:",
    ],
  ])("gives nothing for %s, says so, and caches nothing", async (_, read, message) => {
    const bridge = installBridge({ read_file_as_base64: read });
    expect(await cache.getThumbnailFromFile("/p/a.jpg")).toBeNull();
    expect(await cache.getThumbnailFromFile("/p/a.jpg")).toBeNull();
    expect(bridge.calls("read_file_as_base64")).toHaveLength(2);
    const logged = [...vi.mocked(console.warn).mock.calls, ...vi.mocked(console.error).mock.calls];
    expect(logged[0].slice(0, 2)).toEqual([message, "/p/a.jpg"]);
  });

  it("forgets a path on request, and everything on destroy, stopping its clean-up", async () => {
    const bridge = installBridge({ read_file_as_base64: () => "x" });
    await cache.getThumbnailFromFile("/p/a.jpg");
    await cache.getThumbnailFromFile("/p/b.jpg");
    cache.clearPhotoCache("some-id");
    cache.clearFileCache("/p/a.jpg");
    await cache.getThumbnailFromFile("/p/a.jpg");
    await cache.getThumbnailFromFile("/p/b.jpg");
    expect(bridge.calls("read_file_as_base64").map((args) => args?.filePath)).toEqual(["/p/a.jpg", "/p/b.jpg", "/p/a.jpg"]);

    expect(vi.getTimerCount()).toBe(1);
    cache.destroy();
    expect(vi.getTimerCount()).toBe(0);
    await cache.getThumbnailFromFile("/p/b.jpg");
    expect(bridge.calls("read_file_as_base64")).toHaveLength(4);
    expect(vi.getTimerCount()).toBe(1);
  });
});

describe("ThumbnailCache bounded by bytes", () => {
  it("keeps the most recently used thumbnails that fit and reads the others again", async () => {
    const bridge = installBridge({ read_file_as_base64: ({ filePath }) => `${filePath}`.padEnd(400, "x") });
    // Room for two thumbnails of 400 characters.
    const small = new ThumbnailCache(1000);
    try {
      for (const path of ["/p/a.jpg", "/p/b.jpg", "/p/a.jpg", "/p/c.jpg", "/p/a.jpg", "/p/b.jpg"]) await small.getThumbnailFromFile(path);
      // a stays (used again before c came), b went when c came and is read again.
      expect(bridge.calls("read_file_as_base64").map((args) => args?.filePath)).toEqual(["/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/b.jpg"]);
    } finally {
      small.destroy();
    }
  });
});
