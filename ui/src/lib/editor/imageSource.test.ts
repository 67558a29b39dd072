// @vitest-environment jsdom
// Where a photo's image comes from: its own data URLs first, else its stored file read through the
// bridge (no address of a stored file is served to the page), so that every stored photo shows.
import { afterEach, describe, expect, it, vi } from "vitest";

import { installBridge, removeBridge } from "../../test/bridge";
import type { LibraryPhoto } from "../types";
import { findShownImage, getBestImageSource, transparentCopyOf } from "./imageSource";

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

describe("the image the canvas shows", () => {
  it("the stored thumbnail before the stored file; a thumbnail that fails or is empty falls back to the file", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installBridge({ read_file_as_base64: () => "RklMRQ==" });
    const withThumbnail = photo({ thumbnail_path: "/thumbs/p1.jpg" });
    expect(await findShownImage(withThumbnail, async () => "data:image/jpeg;base64,THUMB")).toBe("data:image/jpeg;base64,THUMB");
    expect(await findShownImage(withThumbnail, async () => null)).toBe("data:image/jpeg;base64,RklMRQ==");
    expect(await findShownImage(withThumbnail, () => Promise.reject(new Error("unreadable")))).toBe("data:image/jpeg;base64,RklMRQ==");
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
