// @vitest-environment jsdom
// Where a photo's image comes from: its own data URLs first, else its stored file read through the
// bridge (no address of a stored file is served to the page), so that every stored photo shows.
import { afterEach, describe, expect, it, vi } from "vitest";

import { installBridge, removeBridge } from "../../test/bridge";
import type { LibraryPhoto } from "../types";
import { thumbnailCache } from "../thumbnailCache";
import { getBestImageSource, transparentCopyOf, uneditedView, withShownImage } from "./imageSource";
import { testCrop, testEdits } from "../../test/edits";

const photo = (values: Partial<LibraryPhoto>): LibraryPhoto =>
  ({ id: "p1", name: "p1", dataUrl: "", thumbnailDataUrl: "", originalDataUrl: "", file_path: "/photos/p1.JPG", thumbnail_path: "", format: "JPG", ...values }) as LibraryPhoto;

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("the best image of a photo", () => {
  it.each<[string, Partial<LibraryPhoto>, string | null]>([
    ["its shown image", { dataUrl: "data:image/jpeg;base64,SHOWN", thumbnailDataUrl: "data:image/jpeg;base64,THUMB" }, "data:image/jpeg;base64,SHOWN"],
    ["its thumbnail when the shown one is no data URL", { dataUrl: "blob:x", thumbnailDataUrl: "data:image/jpeg;base64,THUMB" }, "data:image/jpeg;base64,THUMB"],
    ["its unedited data after that", { originalDataUrl: "data:image/png;base64,ORIG" }, "data:image/png;base64,ORIG"],
    ["the stored file, typed by its format", { format: "JPG" }, "data:image/jpeg;base64,RklMRQ=="],
    ["a PNG file as PNG", { format: "png", file_path: "/photos/p1.png" }, "data:image/png;base64,RklMRQ=="],
    ["an unknown format taken for JPEG", { format: "heic" }, "data:image/jpeg;base64,RklMRQ=="],
    ["nothing without a file", { file_path: "" }, null],
  ])("%s", async (_, values, expected) => {
    const bridge = installBridge({ read_file_as_base64: () => "RklMRQ==" });
    expect(await getBestImageSource(photo(values))).toBe(expected);
    if (expected?.endsWith("RklMRQ==")) expect(bridge.calls("read_file_as_base64")).toEqual([{ filePath: values.file_path ?? "/photos/p1.JPG" }]);
  });

  it("a stored file that cannot be read, or reads empty, gives nothing and no failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge({ read_file_as_base64: () => Promise.reject("No such file") });
    expect(await getBestImageSource(photo({}))).toBeNull();
    installBridge({ read_file_as_base64: () => "" });
    expect(await getBestImageSource(photo({}))).toBeNull();
  });
});

describe("the photo before any crop, which the editor draws its edits on", () => {
  const shown = "data:image/jpeg;base64,SHOWN";
  const thumbnail = "data:image/jpeg;base64,THUMB";
  it.each<[string, Partial<LibraryPhoto>, string]>([
    ["an uncropped photo keeps the image it shows", { dataUrl: shown, thumbnailDataUrl: thumbnail, operationState: testEdits() }, shown],
    ["a cropped one goes back to its thumbnail's image", { dataUrl: shown, thumbnailDataUrl: thumbnail, operationState: testEdits({ cropRect: testCrop() }) }, thumbnail],
    ["or to its unedited data", { dataUrl: shown, originalDataUrl: "data:image/png;base64,ORIG", operationState: testEdits({ cropRect: testCrop() }) }, "data:image/png;base64,ORIG"],
    ["or to nothing, so that its thumbnail is read again", { dataUrl: shown, operationState: testEdits({ cropRect: testCrop() }) }, ""],
  ])("%s", (_, values, expected) => {
    expect(uneditedView(photo(values)).dataUrl).toBe(expected);
  });
});

describe("the image the canvas shows", () => {
  it("the stored thumbnail before the stored file; a thumbnail that fails or is empty falls back to the file", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge({ read_file_as_base64: () => "RklMRQ==" });
    const withThumbnail = photo({ thumbnail_path: "/thumbs/p1.jpg" });
    expect(await getBestImageSource(withThumbnail, { loadThumbnail: async () => "data:image/jpeg;base64,THUMB" })).toBe("data:image/jpeg;base64,THUMB");
    expect(await getBestImageSource(withThumbnail, { loadThumbnail: async () => null })).toBe("data:image/jpeg;base64,RklMRQ==");
    expect(await getBestImageSource(withThumbnail, { loadThumbnail: () => Promise.reject(new Error("unreadable")) })).toBe("data:image/jpeg;base64,RklMRQ==");
  });
});

// What the main page selects: the photo with the image the editor and the canvas show.
describe("withShownImage", () => {
  const selected = (dataUrl: string, thumbnail_path: string, file_path = ""): LibraryPhoto => photo({ dataUrl, thumbnail_path, file_path, format: "jpg" });
  const noCopy = async () => null;

  it.each<[string, LibraryPhoto, () => Promise<string | null>, string, boolean]>([
    ["keeps its own data URL without reading", selected("data:image/png;base64,AA", "/t.jpg"), async () => "data:other", "data:image/png;base64,AA", false],
    ["reads the thumbnail when it has none", selected("", "/t.jpg"), async () => "data:image/jpeg;base64,BB", "data:image/jpeg;base64,BB", true],
    ["reads the thumbnail over a URL that is no data URL", selected("blob:x", "/t.jpg"), async () => "data:t", "data:t", true],
    ["stays without an image when the thumbnail gives nothing", selected("", "/t.jpg"), async () => null, "", true],
    ["stays without an image when the thumbnail fails", selected("", "/t.jpg"), () => Promise.reject("unreadable"), "", true],
    ["does not read a thumbnail without a thumbnail path", selected("", ""), async () => "data:t", "", false],
  ])("%s", async (_, start, load, dataUrl, read) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const loader = vi.fn(load);
    vi.spyOn(thumbnailCache, "getThumbnailFromFile").mockImplementation(loader);
    const before = structuredClone(start);
    const result = await withShownImage(start, noCopy);
    expect(result.dataUrl).toBe(dataUrl);
    expect(loader).toHaveBeenCalledTimes(read ? 1 : 0);
    expect(start).toEqual(before);
  });

  it("a photo with neither takes its stored file", async () => {
    const bridge = installBridge({ read_file_as_base64: () => "RklMRQ==" });
    expect((await withShownImage(selected("", "", "/photos/p1.jpg"), noCopy)).dataUrl).toBe("data:image/jpeg;base64,RklMRQ==");
    expect(bridge.calls("read_file_as_base64")).toEqual([{ filePath: "/photos/p1.jpg" }]);
  });
});

describe("withShownImage of a photo whose file may hold transparency", () => {
  const stored = photo({ thumbnail_path: "/t.jpg", file_path: "/p.png", format: "png" });

  // The thumbnail lays transparency on white: the edits start from the copy that keeps it.
  it.each<[string, () => Promise<string | null>, string, string]>([
    ["shows the copy with its transparency, and starts the edits from it", async () => "data:image/png;base64,COPY", "data:image/png;base64,COPY", "data:image/png;base64,COPY"],
    ["shows the thumbnail when the file has no transparency", async () => null, "data:image/jpeg;base64,THUMB", ""],
    ["shows the thumbnail when the file cannot be read", () => Promise.reject(new Error("unreadable")), "data:image/jpeg;base64,THUMB", ""],
  ])("%s", async (_, copy, dataUrl, unedited) => {
    vi.spyOn(thumbnailCache, "getThumbnailFromFile").mockResolvedValue("data:image/jpeg;base64,THUMB");
    const result = await withShownImage(stored, copy);
    expect([result.dataUrl, result.thumbnailDataUrl]).toEqual([dataUrl, unedited]);
  });

  it("keeps an image of its own without reading anything", async () => {
    const copy = vi.fn(async () => "data:image/png;base64,COPY");
    const own = { ...stored, dataUrl: "data:image/png;base64,OWN" };
    expect((await withShownImage(own, copy)).dataUrl).toBe("data:image/png;base64,OWN");
    expect(copy).not.toHaveBeenCalled();
  });
});

describe("the copy of a stored photo with its transparency", () => {
  // A JPEG holds none (a TIFF or HEIF photo with transparency is stored as a PNG copy): the
  // thumbnail shows it all.
  it.each(["jpg", "JPEG", ""])("is not made, nor the file read, for a photo of format %j", async (format) => {
    const bridge = installBridge({ read_file_as_base64: () => "RklMRQ==" });
    expect(await transparentCopyOf(photo({ format }))).toBeNull();
    expect(bridge.calls("read_file_as_base64")).toEqual([]);
  });
});
