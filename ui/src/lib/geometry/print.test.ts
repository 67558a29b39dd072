import { describe, expect, it } from "vitest";

import { testPrintSettings } from "../../test/printSettings";
import { pagePx, type PixelSize, type Size } from "./units";
import type { CropRect, PrintSettings } from "../types";
import {
  cropMarkBars,
  cropPixelRect,
  cropTurn,
  fitPlan,
  markDecision,
  pageMarkDecision,
  pagePixelSize,
  paperSize,
  printResolution,
} from "./print";

const LETTER = { width: 215.9, height: 279.4 };
const onPage = ({ width, height }: Size<number>): PixelSize => ({ width: pagePx(width), height: pagePx(height) });

describe("resolution and page size", () => {
  it.each([
    { settings: { printer_dpi_x: 600, printer_dpi_y: 1200, dpi: 300 }, expected: { x: 600, y: 1200 } },
    { settings: { printer_dpi_x: 0, printer_dpi_y: 720, dpi: 360 }, expected: { x: 360, y: 720 } },
    { settings: { printer_dpi_x: 0, printer_dpi_y: 0 }, expected: { x: 300, y: 300 } },
    { settings: {}, expected: { x: 300, y: 300 } },
    { settings: { printer_dpi_y: 600 }, expected: { x: 300, y: 600 } },
    { settings: { printer_dpi_x: -600, dpi: Number.NaN }, expected: { x: 300, y: 300 } },
  ])("$settings gives $expected", ({ settings, expected }) => {
    expect(printResolution(settings)).toEqual(expected);
  });

  it.each([
    { paper: LETTER, dpi: { x: 300, y: 300 }, page: { width: 2550, height: 3300 } },
    { paper: LETTER, dpi: { x: 600, y: 600 }, page: { width: 5100, height: 6600 } },
    { paper: LETTER, dpi: { x: 600, y: 300 }, page: { width: 5100, height: 3300 } },
    // 0.5 mm at 25.4 dpi is half a pixel: halves round up.
    { paper: { width: 10.5, height: 10.4 }, dpi: { x: 25.4, y: 25.4 }, page: { width: 11, height: 10 } },
  ])("$paper at $dpi is $page", ({ paper, dpi, page }) => {
    expect(pagePixelSize(paper, dpi)).toEqual(page);
  });

  it.each([
    { width: 0, height: 279.4, error: "Paper size not set in print settings" },
    { width: undefined, height: 279.4, error: "Paper size not set in print settings" },
    { width: 215.9, height: -1, error: "Invalid paper size dimensions" },
    { width: Number.NaN, height: 279.4, error: "Invalid paper size dimensions" },
    { width: "215.9", height: 279.4, error: "Invalid paper size dimensions" },
  ])("paper $width x $height is refused with $error", ({ width, height, error }) => {
    const settings = { paper_width_mm: width, paper_height_mm: height } as unknown as PrintSettings;
    expect(() => paperSize(settings)).toThrow(error);
  });
});

describe("crop", () => {
  const crop = (values: Partial<CropRect>): CropRect => ({ x: 0, y: 0, width: 1, height: 1, rotate: 0, rotated: false, ...values });
  it.each([
    { crop: crop({}), rect: { x: 0, y: 0, width: 100, height: 50 } },
    { crop: crop({ x: 0.25, y: 0.1, width: 0.5, height: 0.5 }), rect: { x: 25, y: 5, width: 50, height: 25 } },
    { crop: crop({ width: 0 }), rect: { x: 0, y: 0, width: 1, height: 50 } },
    { crop: crop({ x: 1, width: 0.5 }), rect: { x: 99, y: 0, width: 1, height: 50 } },
    { crop: crop({ x: -0.5, y: 1.7, width: 3, height: -1 }), rect: { x: 0, y: 49, width: 100, height: 1 } },
    { crop: crop({ x: 0.005, width: 0.995 }), rect: { x: 1, y: 0, width: 99, height: 50 } },
  ])("$crop on 100 x 50 cuts $rect", ({ crop: rect, rect: expected }) => {
    expect(cropPixelRect(100, 50, rect)).toEqual(expected);
  });

  it.each([
    { values: { x: Number.NaN }, error: "x is not a number" },
    { values: { width: "0.5" as unknown as number }, error: "width is not a number" },
    { values: { height: Number.POSITIVE_INFINITY }, error: "height is not a number" },
    { values: { rotate: "90" as unknown as number }, error: "rotate is not a number" },
  ])("$values is refused", ({ values, error }) => {
    expect(() => cropPixelRect(100, 50, crop(values))).toThrow(`Invalid crop rectangle: ${error}`);
  });

  it.each([
    { rotate: 0, turn: undefined },
    { rotate: 360, turn: undefined },
    { rotate: -720, turn: undefined },
    { rotate: 90, turn: 90 },
    { rotate: -3.5, turn: -3.5 },
    { rotate: undefined, turn: undefined },
  ])("rotate $rotate turns by $turn", ({ rotate, turn }) => {
    expect(cropTurn(crop({ rotate: rotate as number }))).toBe(turn);
  });
});

describe("fit", () => {
  it.each([
    // Same aspect: nothing is cut.
    { size: [400, 300], target: [800, 600], mode: "Fill", scaled: [800, 600], cut: [0, 0, 800, 600] },
    // Wider: half the excess width from the left, rounded down (21 / 2 -> 10), the rest from the right.
    { size: [41, 10], target: [20, 10], mode: "Fill", scaled: [41, 10], cut: [10, 0, 20, 10] },
    { size: [10, 41], target: [10, 20], mode: "Fill", scaled: [10, 41], cut: [0, 10, 10, 20] },
    { size: [400, 100], target: [200, 200], mode: "Fit", scaled: [200, 50], cut: [0, 0, 200, 50] },
    { size: [400, 100], target: [200, 200], mode: "Stretch", scaled: [200, 200], cut: [0, 0, 200, 200] },
    { size: [400, 100], target: [200, 200], mode: "Tile", scaled: [400, 100], cut: [0, 0, 400, 100] },
    // Twice as fine across as down: the photo keeps its shape on paper, 4 : 1 as 1600 / 600 by
    // 200 / 300 inches.
    { size: [400, 100], target: [200, 200], mode: "Fill", dpi: { x: 600, y: 300 }, scaled: [1600, 200], cut: [700, 0, 200, 200] },
    { size: [400, 100], target: [200, 200], mode: "Fit", dpi: { x: 600, y: 300 }, scaled: [200, 25], cut: [0, 0, 200, 25] },
    { size: [100, 400], target: [200, 200], mode: "Fit", dpi: { x: 300, y: 600 }, scaled: [25, 200], cut: [0, 0, 25, 200] },
    { size: [400, 100], target: [200, 200], mode: "Stretch", dpi: { x: 600, y: 300 }, scaled: [200, 200], cut: [0, 0, 200, 200] },
  ])("$mode of $size into $target", ({ size: [w, h], target: [tw, th], mode, dpi = { x: 300, y: 300 }, scaled, cut }) => {
    const plan = fitPlan(w, h, onPage({ width: tw, height: th }), mode, dpi);
    expect([plan.scaled.width, plan.scaled.height]).toEqual(scaled);
    expect([plan.cut.x, plan.cut.y, plan.cut.width, plan.cut.height]).toEqual(cut);
  });
});

describe("crop marks", () => {
  const page = onPage({ width: 2550, height: 3300 });
  const dpi = { x: 300, y: 300 };
  it.each([
    { name: "equal", frame: { width_mm: 127, height_mm: 177.8 }, photo: { width: 127.05, height: 177.75 }, decision: "Crop marks hidden (photo equals frame)" },
    { name: "equal turned", frame: { width_mm: 254, height_mm: 203.2 }, photo: { width: 203.2, height: 254 }, decision: "Crop marks hidden (photo equals frame)" },
    { name: "no frame", frame: null, photo: { width: 127, height: 177.8 }, decision: "No frame size provided - skipping crop marks" },
    { name: "a zero side", frame: { width_mm: 0, height_mm: 254 }, photo: { width: 127, height: 177.8 }, decision: "No frame size provided - skipping crop marks" },
    { name: "larger than the page", frame: { width_mm: 300, height_mm: 400 }, photo: { width: 127, height: 177.8 }, decision: "Crop marks hidden - frame >= paper" },
    { name: "the page's own size", frame: { width_mm: 215.9, height_mm: 279.4 }, photo: { width: 127, height: 177.8 }, decision: "Crop marks hidden - frame >= paper" },
    { name: "taller only", frame: { width_mm: 150, height_mm: 400 }, photo: { width: 127, height: 177.8 }, decision: { width: 1772, height: 4724 }, mm: { width: 150, height: 400 } },
    { name: "a portrait frame for a landscape photo, turned to it where that fits", frame: { width_mm: 152.4, height_mm: 203.2 }, photo: { width: 177.8, height: 127 }, decision: { width: 2400, height: 1800 }, mm: { width: 203.2, height: 152.4 } },
    { name: "a portrait frame for a landscape photo, as chosen where only that fits", frame: { width_mm: 203.2, height_mm: 254 }, photo: { width: 177.8, height: 127 }, decision: { width: 2400, height: 3000 }, mm: { width: 203.2, height: 254 } },
    { name: "a frame that fits neither way, turned to the photo", frame: { width_mm: 150, height_mm: 400 }, photo: { width: 177.8, height: 127 }, decision: { width: 4724, height: 1772 }, mm: { width: 400, height: 150 } },
    { name: "within 0.1 mm one way only", frame: { width_mm: 127, height_mm: 178 }, photo: { width: 127, height: 177.8 }, decision: { width: 1500, height: 2102 }, mm: { width: 127, height: 178 } },
  ])("$name", ({ frame, photo, decision, mm }) => {
    const answer = markDecision(frame, photo, page, dpi);
    if (typeof decision === "string") expect(answer).toEqual({ draw: false, reason: decision });
    else expect(answer).toEqual({ draw: true, frame: decision, frameMm: mm });
  });

  it("the eight bars sit just outside the frame centred on whole pixels", () => {
    // (21 - 10) / 2 = 5.5 is placed at 5; (31 - 20) / 2 = 5.5 likewise.
    // At 96 dpi the marks are 15 x 4 pixels.
    const bars = cropMarkBars(onPage({ width: 10, height: 20 }), onPage({ width: 21, height: 31 }), { x: 96, y: 96 });
    expect(bars).toEqual([
      { x: 1, y: 1, width: 4, height: 19 },
      { x: 5, y: 1, width: 15, height: 4 },
      { x: 15, y: 1, width: 4, height: 19 },
      { x: 0, y: 1, width: 15, height: 4 },
      { x: 1, y: 10, width: 4, height: 19 },
      { x: 5, y: 25, width: 15, height: 4 },
      { x: 15, y: 10, width: 4, height: 19 },
      { x: 0, y: 25, width: 15, height: 4 },
    ]);
  });

  // A landscape 8 x 6 inch photo (a 1 inch mat in an 8 x 10 frame hung landscape) on Letter: the
  // frame fits the page only as chosen, and its marks are about 4 x 1 mm at every resolution.
  it.each([
    { dpi: { x: 300, y: 300 }, arm: [47, 47], thickness: [13, 13] },
    { dpi: { x: 600, y: 600 }, arm: [94, 94], thickness: [25, 25] },
    { dpi: { x: 1200, y: 1200 }, arm: [188, 188], thickness: [50, 50] },
    { dpi: { x: 1200, y: 600 }, arm: [188, 94], thickness: [50, 25] },
  ])("a landscape photo in a portrait frame at $dpi.x x $dpi.y dpi is marked on the page", ({ dpi, arm, thickness }) => {
    const settings = testPrintSettings({ photo_width_mm: 203.2, photo_height_mm: 152.4, printer_dpi_x: dpi.x, printer_dpi_y: dpi.y });
    const decision = pageMarkDecision(settings, { width_mm: 203.2, height_mm: 254 });
    if (!decision.draw) throw new Error(decision.reason);
    expect(decision.frameMm).toEqual({ width: 203.2, height: 254 });
    const page = pagePixelSize(LETTER, dpi);
    const bars = cropMarkBars(decision.frame, page, dpi);
    for (const bar of bars) {
      // Every bar lies wholly on the page.
      expect(bar.x).toBeGreaterThanOrEqual(0);
      expect(bar.y).toBeGreaterThanOrEqual(0);
      expect(bar.x + bar.width).toBeLessThanOrEqual(page.width);
      expect(bar.y + bar.height).toBeLessThanOrEqual(page.height);
    }
    const [side, top] = bars;
    expect([top.width, side.height - top.height]).toEqual(arm);
    expect([side.width, top.height]).toEqual(thickness);
    expect((top.width / dpi.x) * 25.4).toBeCloseTo(3.97, 1);
    expect((side.width / dpi.x) * 25.4).toBeCloseTo(1.06, 1);
  });
});
