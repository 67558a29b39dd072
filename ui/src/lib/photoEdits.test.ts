import { describe, expect, it, vi } from "vitest";

import { withAutoEnhance, withDisplayImage } from "./photoEdits";
import { freshOperationState, type LibraryPhoto } from "./types";

const photo = (dataUrl: string, thumbnail_path: string): LibraryPhoto =>
  ({ id: "p1", name: "a.jpg", dataUrl, thumbnail_path, operationState: freshOperationState() }) as LibraryPhoto;

describe("withDisplayImage", () => {
  it.each<[string, LibraryPhoto, () => Promise<string | null>, string, boolean]>([
    ["keeps its own data URL without reading", photo("data:image/png;base64,AA", "/t.jpg"), async () => "data:other", "data:image/png;base64,AA", false],
    ["reads the thumbnail when it has none", photo("", "/t.jpg"), async () => "data:image/jpeg;base64,BB", "data:image/jpeg;base64,BB", true],
    ["reads the thumbnail over a URL that is no data URL", photo("blob:x", "/t.jpg"), async () => "data:t", "data:t", true],
    ["stays without an image when the thumbnail gives nothing", photo("", "/t.jpg"), async () => null, "", true],
    ["stays without an image when the thumbnail fails", photo("", "/t.jpg"), () => Promise.reject("unreadable"), "", true],
    ["does not read without a thumbnail path", photo("", ""), async () => "data:t", "", false],
  ])("%s", async (_, start, load, dataUrl, read) => {
    const loader = vi.fn(load);
    const before = structuredClone(start);
    const result = await withDisplayImage(start, loader);
    expect(result.dataUrl).toBe(dataUrl);
    expect(loader).toHaveBeenCalledTimes(read ? 1 : 0);
    expect(start).toEqual(before);
  });
});

describe("withDisplayImage of a photo whose file may hold transparency", () => {
  const stored = { ...photo("", "/t.jpg"), file_path: "/p.png", format: "png", thumbnailDataUrl: "" } as LibraryPhoto;
  const thumbnail = async () => "data:image/jpeg;base64,THUMB";

  // The thumbnail lays transparency on white: the edits start from the copy that keeps it.
  it.each<[string, () => Promise<string | null>, string, string]>([
    ["shows the copy with its transparency, and starts the edits from it", async () => "data:image/png;base64,COPY", "data:image/png;base64,COPY", "data:image/png;base64,COPY"],
    ["shows the thumbnail when the file has no transparency", async () => null, "data:image/jpeg;base64,THUMB", ""],
    ["shows the thumbnail when the file cannot be read", () => Promise.reject(new Error("unreadable")), "data:image/jpeg;base64,THUMB", ""],
  ])("%s", async (_, copy, dataUrl, unedited) => {
    const result = await withDisplayImage(stored, thumbnail, copy);
    expect([result.dataUrl, result.thumbnailDataUrl]).toEqual([dataUrl, unedited]);
  });

  it("keeps an image of its own without reading anything", async () => {
    const copy = vi.fn(async () => "data:image/png;base64,COPY");
    const own = { ...stored, dataUrl: "data:image/png;base64,OWN" };
    expect((await withDisplayImage(own, thumbnail, copy)).dataUrl).toBe("data:image/png;base64,OWN");
    expect(copy).not.toHaveBeenCalled();
  });
});

describe("withAutoEnhance", () => {
  const decided = { gain: 1.2, offset: 8, saturationFactor: null, sharpen: true, denoise: false, normaliseFrom: { low: 20, high: 230 } };

  it("keeps what the enhancement decided while it is on, and drops it with Restore", () => {
    const enhanced = withAutoEnhance(photo("", "/t.jpg"), true, decided);
    expect(enhanced.operationState).toMatchObject({ autoEnhance: true, enhancement: decided });
    const restored = withAutoEnhance(enhanced, false);
    expect(restored.operationState.autoEnhance).toBe(false);
    expect("enhancement" in restored.operationState).toBe(false);
    // Enhancing again without decisions (an older caller) measures again: no stale record is kept.
    expect("enhancement" in withAutoEnhance(enhanced, true).operationState).toBe(false);
  });
});
