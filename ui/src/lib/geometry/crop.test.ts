import { describe, expect, it } from "vitest";

import type { CropRect, FrameSize } from "../types";
import * as crop from "./crop";

const inches = (width_inches: number, height_inches: number, name = `${width_inches}×${height_inches}"`): FrameSize => ({
  name,
  width_inches,
  height_inches,
  width_mm: width_inches * 25.4,
  height_mm: height_inches * 25.4,
  description: "",
});

const rect = (x: number, y: number, width: number, height: number, rotate = 0): CropRect => ({ x, y, width, height, rotate, rotated: width > height });

describe("the crop aspect of a frame", () => {
  it.each<[string, FrameSize | null, boolean, number | undefined, string]>([
    ["8.5 x 11", inches(8.5, 11), false, 8.5 / 11, "8.5x11"],
    ["8.5 x 11 turned", inches(8.5, 11), true, 11 / 8.5, "11x8.5"],
    ["4 x 6", inches(4, 6), false, 4 / 6, "4x6"],
    ["16 x 20 turned", inches(16, 20), true, 20 / 16, "20x16"],
    ["a landscape 6 x 4 frame", inches(6, 4), false, 6 / 4, "6x4"],
    ["20 x 30 is custom", inches(20, 30), false, 20 / 30, "custom"],
    // From the width alone these were 4:6 and 11:14.
    ["4 x 4 is square", inches(4, 4), false, 1, "1:1"],
    ["11 x 17 is custom", inches(11, 17), false, 11 / 17, "custom"],
    // A name that merely contains the digits of a print size does not make it one.
    ["14 x 16 named like 4x6", inches(14, 16, "14x16 poster"), false, 14 / 16, "custom"],
    ["within 0.1 inch of a print size", inches(8.05, 9.95), false, 8 / 10, "8x10"],
    ["inches missing: from the millimetres", { ...inches(5, 7), width_inches: 0, height_inches: 0 }, false, 5 / 7, "5x7"],
    ["no frame: free", null, false, undefined, "free"],
    ["a frame of no size: free", { ...inches(0, 0), width_mm: 0, height_mm: 0 }, false, undefined, "free"],
  ])("%s", (_, frame, turned, aspect, label) => {
    const answer = crop.frameCropAspect(frame, turned);
    if (aspect === undefined) expect(answer.aspect).toBeUndefined();
    else expect(answer.aspect).toBeCloseTo(aspect, 12);
    expect(answer.label).toBe(label);
  });
});

describe("the aspect buttons", () => {
  const button = (text: string) => crop.ASPECT_BUTTONS.find((b) => crop.aspectButtonText(b, false) === text)!;
  const active = (state: crop.CropAspect) => crop.ASPECT_BUTTONS.filter((b) => crop.isAspectButtonActive(b, state)).map((b) => crop.aspectButtonText(b, state.turned));

  it("come in order and read the other way round while turned", () => {
    expect(crop.ASPECT_BUTTONS.map((b) => crop.aspectButtonText(b, false))).toEqual(["Free", "1:1", "4x6", "5x7", "8x10", "8.5x11", "11x14", "16x20"]);
    expect(crop.ASPECT_BUTTONS.map((b) => crop.aspectButtonText(b, true))).toEqual(["Free", "1:1", "6x4", "7x5", "10x8", "11x8.5", "14x11", "20x16"]);
  });

  it("the frame's size is highlighted, turned or not", () => {
    expect(active(crop.frameCropAspect(inches(8.5, 11), false))).toEqual(["8.5x11"]);
    expect(active(crop.frameCropAspect(inches(8.5, 11), true))).toEqual(["11x8.5"]);
    expect(active(crop.frameCropAspect(inches(4, 4), false))).toEqual(["1:1"]);
    expect(active(crop.frameCropAspect(inches(20, 30), false))).toEqual([]);
    expect(active(crop.frameCropAspect(null, false))).toEqual(["Free"]);
  });

  it("Rotate inverts the aspect and swaps the label; Free after it clears the turn", () => {
    const turned = crop.toggleTurn(crop.frameCropAspect(inches(5, 7), false));
    expect(turned).toEqual({ aspect: 7 / 5, label: "7x5", turned: true });
    expect(crop.pressAspectButton(button("Free"), turned)).toEqual({ aspect: undefined, label: "free", turned: false });
    expect(crop.pressAspectButton(button("1:1"), turned)).toEqual({ aspect: 1, label: "1:1", turned: false });
    expect(crop.toggleTurn(crop.pressAspectButton(button("Free"), turned))).toEqual({ aspect: undefined, label: "free", turned: true });
  });

  it("8x10 while turned shows 10x8 and sets 10 / 8", () => {
    const turned = crop.toggleTurn(crop.frameCropAspect(null, false));
    const state = crop.pressAspectButton(button("8x10"), turned);
    expect(state).toEqual({ aspect: 10 / 8, label: "10x8", turned: true });
    expect(active(state)).toEqual(["10x8"]);
  });
});

describe("the first selection", () => {
  it.each<[string, number, number, number | undefined]>([
    ["a portrait aspect on a landscape image", 1000, 500, 4 / 6],
    ["a landscape aspect on a portrait image", 500, 1000, 14 / 11],
    ["a landscape aspect on a landscape image", 1000, 500, 10 / 8],
    ["a square on a square", 400, 400, 1],
    ["the image's own aspect when free", 640, 480, undefined],
  ])("%s lies inside the image at the aspect, centred", (_, width, height, aspect) => {
    const selection = crop.firstSelection({ width, height }, aspect);
    expect(selection.x).toBeGreaterThanOrEqual(0);
    expect(selection.y).toBeGreaterThanOrEqual(0);
    expect(selection.x + selection.width).toBeLessThanOrEqual(width + 1e-9);
    expect(selection.y + selection.height).toBeLessThanOrEqual(height + 1e-9);
    expect(selection.width / selection.height).toBeCloseTo(aspect ?? width / height, 9);
    expect(selection.x * 2 + selection.width).toBeCloseTo(width, 9);
    expect(selection.y * 2 + selection.height).toBeCloseTo(height, 9);
    // 90 % of the side that limits it.
    expect(Math.max(selection.width / width, selection.height / height)).toBeCloseTo(0.9, 9);
  });
});

describe("the crop record of a selection", () => {
  const shown = { width: 400, height: 300 };
  const natural = { width: 1200, height: 900 };

  it("is fractions of the shown image, the whole of it inside 0..1", () => {
    const record = crop.cropRectOf({ x: 100, y: 75, width: 200, height: 150 }, shown, natural, 5);
    expect(record).toEqual({ x: 0.25, y: 0.25, width: 0.5, height: 0.5, rotate: 5, rotated: true });
    const overflowing = crop.cropRectOf({ x: 300, y: -10, width: 200, height: 400 }, shown, natural, 0);
    expect(overflowing.x + overflowing.width).toBe(1);
    expect(overflowing.y).toBe(0);
    expect(overflowing.height).toBe(1);
  });

  it.each<[number, boolean]>([
    [-90, false],
    [90, false],
    [0, true],
    [45, true],
    [180, true],
  ])("a 300 x 200 selection turned by %d counts as landscape: %s", (rotate, rotated) => {
    expect(crop.cropRectOf({ x: 0, y: 0, width: 100, height: 66.67 }, shown, natural, rotate).rotated).toBe(rotated);
  });
});

// The corners of the turned rectangle a crop shows all lie within the image.
function expectWithinPhoto(shown: CropRect, image: { width: number; height: number }) {
  const size = { width: shown.width * image.width, height: shown.height * image.height };
  for (const [u, v] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
    const corner = crop.sourcePoint(shown, image, { x: u * size.width, y: v * size.height });
    expect(corner.x).toBeGreaterThanOrEqual(-1e-6);
    expect(corner.y).toBeGreaterThanOrEqual(-1e-6);
    expect(corner.x).toBeLessThanOrEqual(image.width + 1e-6);
    expect(corner.y).toBeLessThanOrEqual(image.height + 1e-6);
  }
}

describe("a turned crop within the photo", () => {
  const image = { width: 1500, height: 1000 };
  const centre = (c: CropRect) => ({ x: (c.x + c.width / 2) * image.width, y: (c.y + c.height / 2) * image.height });
  const touches = (c: CropRect) => {
    const size = { width: c.width * image.width, height: c.height * image.height };
    const corners = [[0, 0], [1, 0], [0, 1], [1, 1]].map(([u, v]) => crop.sourcePoint(c, image, { x: u * size.width, y: v * size.height }));
    const near = (a: number, b: number) => Math.abs(a - b) < 1e-6;
    return corners.some((p) => near(p.x, 0) || near(p.y, 0) || near(p.x, image.width) || near(p.y, image.height));
  };

  it.each<[string, "kept" | "zoomed" | "moved", CropRect]>([
    ["the whole photo turned 15 degrees", "zoomed", rect(0, 0, 1, 1, 15)],
    ["the whole photo turned -30 degrees", "zoomed", rect(0, 0, 1, 1, -30)],
    ["the whole photo turned a quarter", "zoomed", rect(0, 0, 1, 1, 90)],
    ["a wide strip turned 45 degrees", "zoomed", rect(0, 0.45, 1, 0.1, 45)],
    ["a small crop at the right edge turned 20 degrees", "moved", rect(0.8, 0.4, 0.2, 0.2, 20)],
    ["a small crop in the middle turned 10 degrees", "kept", rect(0.4, 0.4, 0.2, 0.2, 10)],
    ["an unturned crop", "kept", rect(0.1, 0.1, 0.9, 0.9)],
  ])("%s is %s", (_, change, given) => {
    const shown = crop.turnedCropWithinPhoto(given, image);
    expectWithinPhoto(shown, image);
    expect(shown.width / shown.height).toBeCloseTo(given.width / given.height, 9);
    expect([shown.rotate, shown.rotated]).toEqual([given.rotate, given.rotated]);
    if (change === "kept") expect(shown).toEqual(given);
    if (change === "moved") {
      expect(shown.width).toBeCloseTo(given.width, 9);
      expect(touches(shown)).toBe(true);
    }
    if (change === "zoomed") {
      // As little as needed: the turned rectangle still touches the photo's edges, about the same centre.
      expect(shown.width).toBeLessThan(given.width);
      expect(touches(shown)).toBe(true);
      expect(centre(shown).x).toBeCloseTo(centre(given).x, 6);
      expect(centre(shown).y).toBeCloseTo(centre(given).y, 6);
    }
  });
});

describe("a crop after a crop", () => {
  const image = { width: 1500, height: 1000 };

  // What the second crop shows at a point of its result, found through the first crop's result
  // (each kept within what it was made on, as it is shown).
  const throughBoth = (first: CropRect, second: CropRect, point: { x: number; y: number }) => {
    const shownFirst = crop.turnedCropWithinPhoto(first, image);
    const piece = { width: shownFirst.width * image.width, height: shownFirst.height * image.height };
    return crop.sourcePoint(shownFirst, image, crop.sourcePoint(crop.turnedCropWithinPhoto(second, piece), piece, point));
  };

  it.each<[string, CropRect, CropRect]>([
    ["no turns", rect(0.1, 0.2, 0.6, 0.5), rect(0.25, 0.1, 0.5, 0.8)],
    ["the first turned", rect(0.2, 0.2, 0.6, 0.6, 10), rect(0.2, 0.25, 0.5, 0.5)],
    ["the second turned", rect(0.1, 0.1, 0.8, 0.8), rect(0.1, 0.2, 0.6, 0.5, -30)],
    ["both turned", rect(0.25, 0.25, 0.5, 0.5, 20), rect(0.3, 0.3, 0.4, 0.4, 15)],
    ["a quarter turn", rect(0.2, 0.1, 0.6, 0.8, 90), rect(0.3, 0.3, 0.4, 0.4)],
  ])("%s: one crop of the photo shows every point the two showed", (_, first, second) => {
    const combined = crop.combineCrops(first, second, image);
    const size = { width: combined.width * image.width, height: combined.height * image.height };
    for (const [u, v] of [[0, 0], [1, 0], [0, 1], [1, 1], [0.5, 0.5], [0.2, 0.7]]) {
      const point = { x: u * size.width, y: v * size.height };
      const expected = throughBoth(first, second, point);
      const actual = crop.sourcePoint(combined, image, point);
      expect(actual.x).toBeCloseTo(expected.x, 6);
      expect(actual.y).toBeCloseTo(expected.y, 6);
    }
    expect(combined.rotate).toBeCloseTo(crop.normalisedTurn((first.rotate || 0) + (second.rotate || 0)), 9);
  });

  it("without a turn, the rectangles simply nest", () => {
    const combined = crop.combineCrops(rect(0.1, 0.2, 0.6, 0.5), rect(0.25, 0.1, 0.5, 0.8), image);
    expect(combined).toEqual({ x: 0.25, y: 0.25, width: 0.3, height: 0.4, rotate: 0, rotated: false });
  });

  it("the first crop alone is kept as it is when it lies within the photo", () => {
    expect(crop.combineCrops(undefined, rect(0.1, 0.1, 0.5, 0.5, 7), image)).toEqual(rect(0.1, 0.1, 0.5, 0.5, 7));
  });

  it("a crop of the band beside a quarter turn of the whole photo still lies within the photo", () => {
    const combined = crop.combineCrops(rect(0, 0, 1, 1, 90), rect(0, 0, 0.2, 1), image);
    expectWithinPhoto(combined, image);
  });

  it.each<[number, number]>([
    [0, 0],
    [190, -170],
    [-190, 170],
    [180, 180],
    [-180, -180],
    [360, 0],
    [270, -90],
  ])("a turn of %d is %d", (degrees, turn) => {
    expect(crop.normalisedTurn(degrees)).toBe(turn);
  });
});
