import { describe, expect, it } from "vitest";

import {
  bevelStrips,
  coverWindow,
  matBands,
  matPixels,
  matWindow,
  placeInWindow,
  printedPhotoWindow,
  snapIntoWindow,
  viewportOf,
  type StageRect,
} from "./layout";
import { fitPlan } from "./print";
import { frameMillimetres, photoTurnsFrame, stageSize } from "./stage";
import { BASE_SCALE, mm, pagePx, px, type Size, type StagePixels } from "./units";
import type { FitMode } from "../types";

const rect = (x: number, y: number, width: number, height: number): StageRect => ({ x: px(x), y: px(y), width: px(width), height: px(height) });
const size = (width: number, height: number): Size<StagePixels> => ({ width: px(width), height: px(height) });
const eightByTen = { name: "8x10", width_inches: 8, height_inches: 10, width_mm: 203.2, height_mm: 254, description: "" };

describe("the mat's window and the viewport", () => {
  it("a 1 inch mat at 100 % is 96.012 pixels on every side and leaves 152.4 x 203.2 mm", () => {
    const stage = stageSize(frameMillimetres(eightByTen, false, false), BASE_SCALE);
    const mat = matPixels(true, 1, BASE_SCALE);
    expect(mat).toBeCloseTo(96.012, 9);
    const window = matWindow(stage, mat);
    expect(window.x).toBeCloseTo(96.012, 9);
    expect(window.y).toBeCloseTo(96.012, 9);
    expect(stage.width - window.x - window.width).toBeCloseTo(96.012, 9);
    expect(stage.height - window.y - window.height).toBeCloseTo(96.012, 9);
    const viewport = viewportOf(window, 1, BASE_SCALE);
    expect(viewport.innerWidth_mm).toBeCloseTo(152.4, 9);
    expect(viewport.innerHeight_mm).toBeCloseTo(203.2, 9);
    expect(viewport.innerX_mm).toBeCloseTo(25.4, 9);
    expect([viewport.offsetX_mm, viewport.offsetY_mm]).toEqual([0, 0]);
  });

  it.each<[string, Size<number>, [number, number]]>([
    ["a landscape photo turns a portrait frame", { width: 1500, height: 1000 }, [203.2, 152.4]],
    ["a portrait photo keeps it", { width: 1000, height: 1500 }, [152.4, 203.2]],
    ["a square photo keeps it", { width: 1000, height: 1000 }, [152.4, 203.2]],
  ])("%s, and the viewport follows", (_, photo, [width, height]) => {
    const turned = photoTurnsFrame(photo, eightByTen);
    const stage = stageSize(frameMillimetres(eightByTen, turned, false), BASE_SCALE);
    const viewport = viewportOf(matWindow(stage, matPixels(true, 1, BASE_SCALE)), 1, BASE_SCALE);
    expect(viewport.innerWidth_mm).toBeCloseTo(width, 9);
    expect(viewport.innerHeight_mm).toBeCloseTo(height, 9);
  });

  it.each<[string, boolean, number | null, number]>([
    ["no board", false, 1, 0],
    ["no width", true, 0, 0],
    ["a width that is not a number", true, Number.NaN, 0],
    ["a negative width", true, -1, 0],
  ])("%s makes no mat", (_, board, width, pixels) => {
    expect(matPixels(board, width, BASE_SCALE)).toBe(pixels);
  });

  it("a mat wider than half the frame leaves an empty window, never a negative one", () => {
    const window = matWindow(size(100, 200), px(60));
    expect([window.width, window.height]).toEqual([0, 80]);
    expect(viewportOf(window, 1, BASE_SCALE).innerWidth_mm).toBe(0);
  });

  it("the printed photo is centred on the paper; without a size it is the whole paper", () => {
    expect(printedPhotoWindow(size(400, 500), { width: mm(50), height: mm(100) }, BASE_SCALE)).toEqual({
      x: 200 - 94.5,
      y: 250 - 189,
      width: 189,
      height: 378,
    });
    expect(printedPhotoWindow(size(400, 500), { width: mm(0), height: mm(100) }, BASE_SCALE)).toEqual(rect(0, 0, 400, 500));
  });
});

describe("the photo covers its window", () => {
  it.each<[string, Size<number>, StageRect, [number, number, number, number, number]]>([
    ["a wide photo in a tall window overhangs left and right", { width: 300, height: 100 }, rect(10, 20, 100, 200), [-240, 20, 600, 200, 2]],
    ["a tall photo in a wide window overhangs above and below", { width: 100, height: 300 }, rect(0, 0, 200, 100), [0, -250, 200, 600, 2]],
    ["the same aspect fills it exactly", { width: 50, height: 100 }, rect(5, 5, 100, 200), [5, 5, 100, 200, 2]],
  ])("%s", (_, image, window, [x, y, width, height, imageScale]) => {
    expect(coverWindow(image, window)).toEqual({ x, y, width, height, imageScale });
  });
});

describe("the photo in its window by the fit mode", () => {
  it.each<[string, FitMode, [number, number, number, number]]>([
    ["Fill covers the window", "Fill", [-90, 20, 400, 200]],
    ["Fit lies within it, centred, white above and below", "Fit", [10, 70, 200, 100]],
    ["Stretch fills it exactly", "Stretch", [10, 20, 200, 200]],
    ["any other value covers it, as the default", "Tile" as FitMode, [-90, 20, 400, 200]],
  ])("%s", (_, fitMode, [x, y, width, height]) => {
    const placed = placeInWindow({ width: 400, height: 200 }, rect(10, 20, 200, 200), fitMode);
    expect([placed.x, placed.y, placed.width, placed.height]).toEqual([x, y, width, height]);
  });

  // What the window shows is what the print puts on the printed photo: the same size, the same
  // part of the photo (within the pixel the print rounds to).
  it.each<[FitMode, { width: number; height: number }, { width: number; height: number }]>([
    ["Fill", { width: 4000, height: 3000 }, { width: 1800, height: 2400 }],
    ["Fit", { width: 4000, height: 3000 }, { width: 1800, height: 2400 }],
    ["Fit", { width: 1000, height: 3000 }, { width: 2400, height: 1800 }],
    ["Stretch", { width: 4000, height: 3000 }, { width: 1800, height: 2400 }],
  ])("%s of %o on a printed photo of %o is drawn as it prints", (fitMode, image, target) => {
    const placed = placeInWindow(image, rect(0, 0, target.width, target.height), fitMode);
    const plan = fitPlan(image.width, image.height, { width: pagePx(target.width), height: pagePx(target.height) }, fitMode, { x: 300, y: 300 });
    expect(Math.abs(placed.width - plan.scaled.width)).toBeLessThanOrEqual(1);
    expect(Math.abs(placed.height - plan.scaled.height)).toBeLessThanOrEqual(1);
    // The print cuts the centre of the scaled photo ("Fill") or centres it on the target.
    const printedLeft = plan.cut.x > 0 ? -plan.cut.x : Math.floor((target.width - plan.cut.width) / 2);
    const printedTop = plan.cut.y > 0 ? -plan.cut.y : Math.floor((target.height - plan.cut.height) / 2);
    expect(Math.abs(placed.x - printedLeft)).toBeLessThanOrEqual(1);
    expect(Math.abs(placed.y - printedTop)).toBeLessThanOrEqual(1);
  });
});

describe("a dragged photo snaps back", () => {
  const window = rect(100, 100, 200, 300);
  it.each<[string, { x: number; y: number }, Size<number>, [number, number]]>([
    ["dragged right past the window's left edge: back to it", { x: 150, y: 50 }, size(400, 400), [100, 50]],
    ["dragged left beyond its overhang: back to the overhang", { x: -500, y: 0 }, size(400, 400), [-100, 0]],
    ["within its overhang: stays", { x: 20, y: 40 }, size(400, 400), [20, 40]],
    ["too far down", { x: 20, y: 120 }, size(400, 400), [20, 100]],
    ["narrower than the window: centred on it", { x: 0, y: 0 }, size(100, 100), [150, 200]],
  ])("%s", (_, position, photo, expected) => {
    const at = snapIntoWindow(position, photo, window);
    expect([at.x, at.y]).toEqual(expected);
  });
});

describe("the mat", () => {
  it("four bands of board around the opening", () => {
    expect(matBands(size(100, 200), px(10))).toEqual([rect(0, 0, 100, 10), rect(0, 190, 100, 10), rect(0, 0, 10, 200), rect(90, 0, 10, 200)]);
  });

  it("the bevel is four 4-pixel trapezoids with 45-degree ends just inside the opening", () => {
    const strips = bevelStrips(size(100, 200), px(10));
    expect(strips).toEqual([
      { side: "left", points: [10, 10, 14, 14, 14, 186, 10, 190], fill: "#bbbbbb" },
      { side: "top", points: [10, 10, 14, 14, 86, 14, 90, 10], fill: "#bbbbbb" },
      { side: "bottom", points: [10, 190, 14, 186, 86, 186, 90, 190], fill: "#ffffff" },
      { side: "right", points: [90, 10, 86, 14, 86, 186, 90, 190], fill: "#ffffff" },
    ]);
    // Each strip's inner edge lies 4 pixels in from its outer edge, and its ends run at 45 degrees.
    for (const { points } of strips) {
      const [x0, y0, x1, y1] = points;
      expect(Math.abs(x1 - x0)).toBe(4);
      expect(Math.abs(y1 - y0)).toBe(4);
    }
  });
});
