import { describe, expect, it } from "vitest";

import { jpegSize, shrunkTileSize } from "./tileSize";

describe("shrunkTileSize", () => {
  it.each([
    ["a landscape thumbnail", 1500, 1000, { width: 256, height: 171 }],
    ["a portrait thumbnail", 1125, 1500, { width: 192, height: 256 }],
    ["a panorama keeps a pixel of height", 1500, 1, { width: 256, height: 1 }],
    ["one pixel over", 257, 257, { width: 256, height: 256 }],
    ["exactly a tile's size is shown as it is", 256, 100, null],
    ["a small image is shown as it is", 64, 48, null],
    ["an image with no size is shown as it is", 0, 0, null],
  ])("%s", (_, width, height, size) => {
    expect(shrunkTileSize({ width, height }, 256)).toEqual(size);
  });
});

// A JPEG's first segments: each [marker, payload bytes], the length field written before the payload.
function jpeg(...segments: [number, number[]][]): Uint8Array {
  const bytes = [0xff, 0xd8];
  for (const [marker, payload] of segments) bytes.push(0xff, marker, (payload.length + 2) >> 8, (payload.length + 2) & 0xff, ...payload);
  return new Uint8Array(bytes);
}
// A frame header's payload: precision, height, width, then one component.
const frame = (width: number, height: number) => [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0];
const jfif = [0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0];

describe("jpegSize", () => {
  it.each<[string, Uint8Array, { width: number; height: number } | null]>([
    ["a baseline frame after the JFIF header", jpeg([0xe0, jfif], [0xdb, new Array(65).fill(1)], [0xc0, frame(1500, 1000)]), { width: 1500, height: 1000 }],
    ["a progressive frame", jpeg([0xc2, frame(1125, 1500)]), { width: 1125, height: 1500 }],
    ["Huffman tables (0xc4) are no frame", jpeg([0xc4, frame(9, 9)], [0xc1, frame(300, 200)]), { width: 300, height: 200 }],
    ["fill bytes before a marker", new Uint8Array([0xff, 0xd8, 0xff, 0xff, ...jpeg([0xc0, frame(64, 48)]).slice(2)]), { width: 64, height: 48 }],
    ["a large EXIF segment before the frame", jpeg([0xe1, new Array(40000).fill(0xff)], [0xc0, frame(4000, 3000)]), { width: 4000, height: 3000 }],
    ["bytes that are no JPEG", new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0]), null],
    ["a file cut before the frame's size", jpeg([0xc0, frame(10, 10)]).slice(0, 8), null],
    ["the scan before any frame", jpeg([0xda, [1, 2, 3]], [0xc0, frame(10, 10)]), null],
    ["a frame of no width", jpeg([0xc0, frame(0, 10)]), null],
    ["a segment's length under its own two bytes", new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 1, 0xff, 0xc0]), null],
    ["nothing but the start", new Uint8Array([0xff, 0xd8]), null],
  ])("%s", (_, bytes, size) => {
    expect(jpegSize(bytes)).toEqual(size);
  });
});
