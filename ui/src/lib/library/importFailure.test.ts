import { describe, expect, it } from "vitest";

import { importFailureMessage, plainImportReason } from "./importFailure";

describe("why a photo did not enter the library, in plain words", () => {
  it.each([
    ["Failed to import photo: Image processing error: VipsForeignLoad: buffer is not in a known format", "it is not a photo the station can read (JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP)"],
    ["Failed to upload photo: Image processing error: VipsForeignLoad: buffer is not in a known format", "it is not a photo the station can read (JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP)"],
    ["Image processing error: not a known file format", "it is not a photo the station can read (JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP)"],
    ["The file is not an image", "it is not a photo the station can read (JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP)"],
    ["Failed to import photo: Image processing error: VipsJpeg: Corrupt JPEG data: premature end of data segment", "the JPEG file is damaged or incomplete"],
    ["Failed to import photo: Image processing error: VipsJpeg: Premature end of JPEG file; VipsJpeg: out of order read", "the JPEG file is damaged or incomplete"],
    ["Failed to import photo: Image processing error: VipsForeignLoad: \"x\" is not a known file format", "it is not a photo the station can read (JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP)"],
    ["Failed to import photo: Image processing error: pngload: libspng read error", "the file is damaged or incomplete"],
    ["Failed to import photo: Image processing error: tiff2vips: unsupported tiff image type", "the file is damaged or incomplete"],
    [
      "Failed to import photo: Image processing error: The image is too large: 30000x30000 pixels, more than 268435456",
      "the photo is too large: 30000 × 30000 pixels, more than the 268,435,456 (16384 × 16384) the station takes",
    ],
    [
      "Failed to import photo: Image processing error: The GIF is too large: 16000x16000 pixels, decoded whole in 2048000000 bytes, more than 536870912",
      "the GIF is too large: its decoder holds all 16000 × 16000 pixels at once, more than the 512 MiB the station gives it",
    ],
    [
      "Failed to upload photo: Image processing error: The progressive JPEG is too large: 16384x16384 pixels, decoded whole in 1610612736 bytes, more than 536870912",
      "the progressive JPEG is too large: its decoder holds all 16384 × 16384 pixels at once, more than the 512 MiB the station gives it",
    ],
    [
      "Failed to import photo: Image processing error: The HEIF image is too large: 16384x16384 pixels, decoded whole in 2147483648 bytes, more than 536870912",
      "the HEIF image is too large: its decoder holds all 16384 × 16384 pixels at once, more than the 512 MiB the station gives it",
    ],
    ["Failed to upload photo: Invalid image data", "the photo's data did not arrive whole"],
    ["Failed to import photo: IO error: No such file or directory", "the file no longer exists"],
    ["Failed to import photo: IO error: Permission denied", "the file may not be read (permission denied)"],
    ["Failed to import photo: IO error: Is a directory", "it is a folder, not a file"],
    ["Failed to import photo: IO error: Not a regular file", "it is not a regular file"],
    ["Failed to import photo: IO error: File too large: the limit is 268435456 bytes", "the file is larger than 256 MiB, the most the station reads"],
    ["Failed to import photo: Database error: database or disk is full", "the library could not store it (database or disk is full)"],
    ["Task join error: cancelled", "Task join error: cancelled"],
    ["", "the reason is not known"],
  ])("%s", (error, reason) => {
    expect(plainImportReason(error)).toBe(reason);
  });

  it("names the file", () => {
    expect(importFailureMessage("IMG_0001.jpg", "Failed to import photo: IO error: No such file or directory")).toBe('"IMG_0001.jpg" could not be added: the file no longer exists.');
  });
});
