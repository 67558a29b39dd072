import { describe, expect, it } from "vitest";

import { shrunkTileSize } from "./tileSize";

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
