import { describe, expect, it } from "vitest";

import { photoRecord } from "../../test/photos";
import { freshOperationState } from "../types";
import {
  DROP_EXTENSIONS,
  PICKER_EXTENSIONS,
  base64ByteLength,
  fileNameOf,
  libraryPhotoFromRecord,
  memoryPhoto,
  mimeTypeOfPath,
  placeholderId,
  subtypeOf,
  withExtensions,
} from "./photoIntake";

describe("which files are taken", () => {
  it.each([
    ["/p/a.jpg", true, true],
    ["/p/A.JPEG", true, true],
    ["/p/scan.tif", true, false],
    ["/p/scan.TIFF", true, true],
    ["C:\\Photos\\b.webp", true, true],
    ["/p/anim.gif", true, true],
    ["/p/old.bmp", true, true],
    ["/p/shot.png", true, true],
    ["/p/IMG_0001.HEIC", true, true],
    ["/p/burst.heif", true, true],
    ["/p/notes.txt", false, false],
    ["/p/jpg", false, false],
    ["/p/archive.jpg.zip", false, false],
    ["/p.d/noextension", false, false],
  ])("%s: picker %s, drop %s", (path, byPicker, byDrop) => {
    expect(withExtensions([path], PICKER_EXTENSIONS)).toEqual(byPicker ? [path] : []);
    expect(withExtensions([path], DROP_EXTENSIONS)).toEqual(byDrop ? [path] : []);
  });

  it.each([
    ["/home/op/Photos/IMG_01.JPG", "IMG_01.JPG"],
    ["C:\\Photos\\IMG_01.JPG", "IMG_01.JPG"],
    ["mixed/dir\\name.png", "name.png"],
    ["/ends/with/", "unknown"],
    ["", "unknown"],
  ])("the file name of %j is %j", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe("the page's own records", () => {
  it("placeholder ids carry the time and six base-36 characters", () => {
    expect(placeholderId(1700000000000, () => 0.5)).toBe("pending_1700000000000_iiiiii");
    expect(placeholderId()).toMatch(/^pending_\d+_[0-9a-z]{6}$/);
  });

  it("a stored record is a photo of the library by its original name, with no images yet and no edits", () => {
    const record = { ...photoRecord("p7", "beach.jpg"), last_selected_time: "2024-03-02T09:00:00Z", print_count: 2, last_print_time: "2024-03-03T10:00:00Z", print_score: 4.5 };
    const { original_name, ...kept } = record;
    expect(libraryPhotoFromRecord(record)).toEqual({
      ...kept,
      name: original_name,
      dataUrl: "",
      originalDataUrl: "",
      thumbnailDataUrl: "",
      operationState: freshOperationState(),
    });
  });

  it("a memory photo is its own image, numbered, with the memory defaults", () => {
    const file = { name: "cat.png", type: "image/png", size: 12, dataUrl: "data:image/png;base64,AAAA" };
    const photo = memoryPhoto(3, file, new Date("2024-05-01T10:00:00Z"));
    // A fresh record (never selected, printed or scored) that has no files and no size in pixels.
    const unstored = {
      ...photoRecord("memory_3", "cat.png"),
      file_path: "",
      thumbnail_path: "",
      file_size: 12,
      upload_time: "2024-05-01T10:00:00.000Z",
      width: 0,
      height: 0,
      format: "png",
    };
    expect(photo).toEqual({ ...libraryPhotoFromRecord(unstored), dataUrl: file.dataUrl, originalDataUrl: file.dataUrl, thumbnailDataUrl: file.dataUrl });
  });

  it.each([
    ["image/png", "png"],
    ["image/", "jpeg"],
    ["", "jpeg"],
    ["image/svg+xml", "svg+xml"],
  ])("the format of MIME type %j is %j", (type, format) => {
    expect(subtypeOf(type)).toBe(format);
  });

  it.each([
    ["/p/a.PNG", "image/png"],
    ["/p/a.tif", "image/tiff"],
    ["/p/IMG_0001.HEIC", "image/heic"],
    ["/p/b.heif", "image/heif"],
    ["/p/a", "image/jpeg"],
  ])("a native file %s is read as %s", (path, type) => {
    expect(mimeTypeOfPath(path)).toBe(type);
  });

  it.each([
    ["", 0],
    ["QQ==", 1],
    ["QUI=", 2],
    ["QUJD", 3],
  ])("Base64 %j stands for %i bytes", (text, bytes) => {
    expect(base64ByteLength(text)).toBe(bytes);
  });
});
