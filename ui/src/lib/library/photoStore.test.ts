// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

import { installBridge } from "../../test/bridge";
import { photoLibrary as library, photoRecord as record } from "../../test/photos";
import { PhotoStore } from "./photoStore";

const ids = (store: PhotoStore) => store.getSnapshot().photos.map((photo) => photo.id);

let store: PhotoStore;
beforeEach(() => {
  store = new PhotoStore();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("loading", () => {
  it("loads once per process: callers during and after the load share it", async () => {
    const bridge = installBridge({ get_all_photos: () => library(record("b"), record("a")) });
    expect(store.getSnapshot().isLoading).toBe(true);
    await Promise.all([store.ensureLoaded(), store.ensureLoaded()]);
    await store.ensureLoaded();
    expect(bridge.calls("get_all_photos")).toHaveLength(1);
    expect(ids(store)).toEqual(["b", "a"]);
    expect(store.getSnapshot()).toMatchObject({ isLoading: false, error: null });
    expect(console.log).toHaveBeenCalledWith("Loaded 2 photos from database (file paths only)");

    await store.refresh();
    expect(bridge.calls("get_all_photos")).toHaveLength(2);
  });

  it("a failed load is the error (memory mode) until a later load succeeds", async () => {
    let answer: () => unknown = () => {
      throw "state not managed";
    };
    installBridge({ get_all_photos: () => answer() });
    await store.ensureLoaded();
    expect(store.getSnapshot()).toMatchObject({ photos: [], isLoading: false, error: "state not managed" });
    // Not held: showing the panel again tries again.
    answer = () => library(record("a"));
    await store.ensureLoaded();
    expect(store.getSnapshot()).toMatchObject({ error: null, isLoading: false });
    expect(ids(store)).toEqual(["a"]);
  });

  it("a reset tells its subscribers and starts afresh: a load on its way is dropped, the next loads again", async () => {
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    let calls = 0;
    const bridge = installBridge({ get_all_photos: async () => (++calls === 1 ? (await slow, library(record("old"))) : library(record("new"))) });
    const pending = store.ensureLoaded();
    const told = vi.fn(() => store.getSnapshot());
    store.subscribe(told);
    store.reset();
    expect(told).toHaveBeenCalledTimes(1);
    expect(told).toHaveLastReturnedWith({ photos: [], isLoading: true, error: null });
    release();
    await pending;
    expect(store.getSnapshot()).toEqual({ photos: [], isLoading: true, error: null });
    await store.ensureLoaded();
    expect(bridge.calls("get_all_photos")).toHaveLength(2);
    expect(ids(store)).toEqual(["new"]);
  });

  it("an older load that answers late does not overwrite a newer one", async () => {
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    let calls = 0;
    installBridge({ get_all_photos: async () => (++calls === 1 ? (await slow, library(record("old"))) : library(record("new"))) });
    const first = store.ensureLoaded();
    await store.refresh();
    release();
    await first;
    expect(ids(store)).toEqual(["new"]);
  });
});

describe("keeping the list in step", () => {
  it("adds a stored photo first, once", async () => {
    installBridge({ get_all_photos: () => library(record("a")) });
    await store.ensureLoaded();
    store.add(record("b"));
    store.add(record("b"));
    expect(ids(store)).toEqual(["b", "a"]);
  });

  it("a failed upload is thrown to the caller and leaves the library loaded", async () => {
    installBridge({
      get_all_photos: () => library(record("a")),
      upload_photo: () => {
        throw "Invalid image data";
      },
    });
    await store.ensureLoaded();
    await expect(store.upload(new File(["x"], "x.png", { type: "image/png" }))).rejects.toBe("Invalid image data");
    expect(store.getSnapshot()).toMatchObject({ error: null });
    expect(ids(store)).toEqual(["a"]);
  });

  it("uploads the file's Base64 with its name and format", async () => {
    const bridge = installBridge({ get_all_photos: () => library(), upload_photo: () => record("u", "shot.png") });
    await store.ensureLoaded();
    await store.upload(new File(["hello"], "shot.png", { type: "image/png" }));
    expect(bridge.calls("upload_photo")).toEqual([{ request: { original_name: "shot.png", data: btoa("hello"), format: "png" } }]);
    expect(ids(store)).toEqual(["u"]);
  });

  it("a failed deletion puts the photo back where it was and keeps the library", async () => {
    installBridge({
      get_all_photos: () => library(record("a"), record("b"), record("c")),
      delete_photo: ({ photoId }) => {
        if (photoId === "b") throw "Database error: disk I/O error";
        return null;
      },
    });
    await store.ensureLoaded();
    expect(await store.delete("b")).toEqual({ deleted: false, error: "Database error: disk I/O error" });
    expect(ids(store)).toEqual(["a", "b", "c"]);
    expect(store.getSnapshot().error).toBeNull();
    expect(await store.delete("c")).toEqual({ deleted: true });
    expect(ids(store)).toEqual(["a", "b"]);
  });
});
