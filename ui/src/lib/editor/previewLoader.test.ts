import { describe, expect, it, vi } from "vitest";

import { frameOfMm as frame } from "../../test/frames";
import { freshOperationState, type LibraryPhoto, type MatBoard } from "../types";
import type { ShownFraming } from "../preview/framing";
import { CORRUPTED_IMAGE_DATA, CORRUPTED_THUMBNAIL, loadPreviewImage, NO_IMAGE_DATA, validatePreviewSettings } from "./previewLoader";

const board: MatBoard = { name: "White", color: "#ffffff", thickness_mm: 1.5, available_widths: [1] };
const photo = (values: Partial<LibraryPhoto> = {}): LibraryPhoto =>
  ({ id: "p", name: "p.jpg", dataUrl: "", thumbnail_path: "", file_path: "", format: "jpg", operationState: freshOperationState(), ...values }) as LibraryPhoto;

describe("the settings check", () => {
  it.each<[string, Partial<ShownFraming>, string[], string[]]>([
    ["no frame", {}, ["Frame Size not selected, using default 8x10 inches"], []],
    ["a frame of no size", { frameSize: frame(0, 254) }, [], ["Invalid Frame Size dimensions"]],
    ["a frame side that is not a number", { frameSize: frame(Number.NaN, 254) }, [], ["Invalid Frame Size dimensions"]],
    ["a small frame", { frameSize: frame(40, 254) }, ["Frame Size is very small, may affect print quality"], []],
    ["a negative mat", { frameSize: frame(203.2, 254), matWidth: -1 }, [], ["Mat Width must be a valid number >= 0"]],
    ["a mat that is not a number", { frameSize: frame(203.2, 254), matWidth: Number.POSITIVE_INFINITY }, [], ["Mat Width must be a valid number >= 0"]],
    ["a wide mat", { frameSize: frame(203.2, 254), matBoard: board, matWidth: 4 }, ["Mat Width is very large, may cover too much of the image"], ["Mat Width is too large for the selected Frame Size"]],
    ["a mat of exactly half the width", { frameSize: frame(101.6, 152.4), matBoard: board, matWidth: 2 }, [], ["Mat Width is too large for the selected Frame Size"]],
    ["a wide mat without a board", { frameSize: frame(101.6, 152.4), matWidth: 2 }, [], []],
    ["a good choice", { frameSize: frame(203.2, 254), matBoard: board, matWidth: 1 }, [], []],
  ])("%s", (_, framing, warnings, errors) => {
    const check = validatePreviewSettings(framing);
    expect(check).toEqual({ isValid: errors.length === 0, warnings, errors });
  });
});

describe("finding the image", () => {
  const decodes = (url: string) => (url.includes("good") ? Promise.resolve() : Promise.reject(new Error("no")));
  const thumbnails = { "/t/good.jpg": "data:image/jpeg;base64,good", "/t/bad.jpg": "data:image/jpeg;base64,bad" } as Record<string, string>;
  const loadThumbnail = async (path: string) => thumbnails[path] ?? null;

  it.each<[string, Partial<LibraryPhoto>, boolean, string]>([
    ["its own data URL", { dataUrl: "data:image/png;base64,good" }, true, "data:image/png;base64,good"],
    ["its thumbnail", { thumbnail_path: "/t/good.jpg" }, true, "data:image/jpeg;base64,good"],
    ["a thumbnail that cannot be read", { thumbnail_path: "/t/missing.jpg" }, false, CORRUPTED_THUMBNAIL],
    ["a thumbnail that cannot be read, beside a stored file", { thumbnail_path: "/t/missing.jpg", file_path: "/p/good.jpg" }, false, CORRUPTED_THUMBNAIL],
    ["a thumbnail that does not decode", { thumbnail_path: "/t/bad.jpg" }, false, CORRUPTED_IMAGE_DATA],
    ["its own data URL that does not decode", { dataUrl: "data:image/png;base64,bad", thumbnail_path: "/t/good.jpg" }, false, CORRUPTED_IMAGE_DATA],
    ["no image at all", {}, false, NO_IMAGE_DATA],
    ["only a stored file", { file_path: "/p/good.jpg" }, true, "data:image/jpeg;base64,file-good"],
    ["a stored file that cannot be read", { file_path: "/p/missing.jpg" }, false, NO_IMAGE_DATA],
  ])("%s", async (_, values, success, expected) => {
    const readFile = vi.fn(async (p: LibraryPhoto) => (p.file_path.includes("good") ? "data:image/jpeg;base64,file-good" : null));
    const answer = await loadPreviewImage({ photo: photo(values) }, { loadThumbnail, loadImage: decodes, readFile });
    expect(answer.success).toBe(success);
    if (success) expect(answer.imageUrl).toBe(expected);
    else expect(answer.error).toBe(expected);
    // The stored file is read only for a photo with nothing else to show.
    expect(readFile).toHaveBeenCalledTimes(!values.dataUrl && !values.thumbnail_path ? 1 : 0);
  });

  it("an invalid choice answers its errors, joined, with the photo's own image", async () => {
    const answer = await loadPreviewImage(
      { photo: photo({ dataUrl: "data:x" }), framing: { frameSize: frame(0, 0), matWidth: -1 } },
      { loadThumbnail, loadImage: decodes },
    );
    expect(answer).toEqual({
      success: false,
      imageUrl: "data:x",
      error: "Invalid Frame Size dimensions; Mat Width must be a valid number >= 0",
      settings: { frameSize: frame(0, 0), matBoard: null, matWidth: -1 },
    });
  });

  it("never fails, even when reading throws", async () => {
    const answer = await loadPreviewImage({ photo: photo({ thumbnail_path: "/t" }) }, { loadThumbnail: () => Promise.reject(new Error("bridge gone")) });
    expect(answer).toMatchObject({ success: false, error: "bridge gone" });
  });
});
