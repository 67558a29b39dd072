import { describe, expect, it } from "vitest";

import type { PrintSettings, Viewport } from "./types";
import { keepViewport, withPhotoSize } from "./viewport";

const kept: Viewport = { innerX_mm: 10, innerY_mm: 20, innerWidth_mm: 150, innerHeight_mm: 200, imageScale: 0.5 };

describe("keepViewport", () => {
  it("takes the first viewport", () => {
    expect(keepViewport(null, kept)).toBe(kept);
  });

  it.each<[string, Partial<Viewport>, boolean]>([
    ["0.05 mm everywhere", { innerX_mm: 10.05, innerY_mm: 20.05, innerWidth_mm: 150.05, innerHeight_mm: 199.95, offsetX_mm: 0.05, offsetY_mm: -0.05 }, false],
    ["a scale change of 0.00005", { imageScale: 0.50005 }, false],
    ["inner width by 0.11 mm", { innerWidth_mm: 150.11 }, true],
    ["inner height by 0.11 mm", { innerHeight_mm: 199.89 }, true],
    ["inner x by 0.2 mm", { innerX_mm: 10.2 }, true],
    ["inner y by 0.2 mm", { innerY_mm: 19.8 }, true],
    ["an x offset of 0.2 mm against none", { offsetX_mm: 0.2 }, true],
    ["a y offset of 0.2 mm against none", { offsetY_mm: -0.2 }, true],
    ["a scale change of 0.0002", { imageScale: 0.5002 }, true],
  ])("%s replaces it: %s", (_, change, replaced) => {
    const next = { ...kept, ...change };
    expect(keepViewport(kept, next)).toBe(replaced ? next : kept);
  });
});

describe("withPhotoSize", () => {
  const settings = { photo_width_mm: 127, photo_height_mm: 177.8 } as PrintSettings;

  it.each<[string, PrintSettings, number, number, boolean]>([
    ["within 0.1 mm", settings, 127.05, 177.75, false],
    ["width moved", settings, 127.2, 177.8, true],
    ["height moved", settings, 127, 180, true],
    ["no size yet counts as 0", {} as PrintSettings, 0.05, 0.05, false],
    ["no size yet, a real size", {} as PrintSettings, 100, 150, true],
  ])("%s", (_, start, width, height, changed) => {
    const next = withPhotoSize(start, width, height);
    if (changed) expect(next).toEqual({ ...start, photo_width_mm: width, photo_height_mm: height });
    else expect(next).toBe(start);
  });
});
