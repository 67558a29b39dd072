import { describe, expect, it } from "vitest";

import { frameOfMm as frame } from "../../test/frames";
import type { FrameSize } from "../types";
import { availableArea, frameMillimetres, stageScale, stageSize, type Zoom } from "./stage";
import { mm, px, type Size, type StagePixels } from "./units";

const room = (width: number, height: number): Size<StagePixels> => ({ width: px(width), height: px(height) });
const eightByTen = { width: mm(203.2), height: mm(254) };

describe("stage size", () => {
  it.each<[Zoom, Size<StagePixels>, [number, number]]>([
    ["100%", room(400, 300), [768.096, 960.12]],
    ["150%", room(400, 300), [1152.144, 1440.18]],
    ["200%", room(400, 300), [1536.192, 1920.24]],
    // Enough room: "Fit" stops at 100 %.
    ["Fit", room(3000, 3000), [768.096, 960.12]],
    // The height limits: (500 - 48) / 254 pixels per millimetre.
    ["Fit", room(1200, 500), [203.2 * (452 / 254), 452]],
    // The width limits: (300 - 48) / 203.2.
    ["Fit", room(300, 1200), [252, 254 * (252 / 203.2)]],
  ])("%s of an 8 x 10 inch frame in %o", (zoom, available, [width, height]) => {
    const size = stageSize(eightByTen, stageScale(zoom, available, eightByTen));
    expect(size.width).toBeCloseTo(width, 6);
    expect(size.height).toBeCloseTo(height, 6);
  });

  it("never draws a frame larger at Fit than at 100 %, and never at no size at all", () => {
    const full = stageSize(eightByTen, stageScale("100%", room(0, 0), eightByTen));
    for (const [w, h] of [[5000, 5000], [900, 700], [49, 49], [10, 10000], [0, 0]]) {
      const fit = stageSize(eightByTen, stageScale("Fit", room(w, h), eightByTen));
      expect(fit.width).toBeLessThanOrEqual(full.width);
      expect(fit.height).toBeLessThanOrEqual(full.height);
      expect(fit.width).toBeGreaterThan(0);
      if (w > 100 && h > 100) {
        expect(fit.width).toBeLessThanOrEqual(w - 48 + 1e-9);
        expect(fit.height).toBeLessThanOrEqual(h - 48 + 1e-9);
      }
    }
  });
});

describe("frame sides", () => {
  it.each<[string, FrameSize | null, boolean, boolean, [number, number]]>([
    ["as chosen", frame(203.2, 254), false, false, [203.2, 254]],
    ["turned for a photo of the other orientation", frame(203.2, 254), true, false, [254, 203.2]],
    ["the paper is never turned", frame(279.4, 215.9), true, true, [279.4, 215.9]],
    ["a side of 0 counts as the 8 x 10 inch frame's", frame(0, 0), false, false, [203.2, 254]],
    ["a side that is not a number likewise", frame(Number.NaN, -5), false, false, [203.2, 254]],
    ["no frame at all", null, false, false, [203.2, 254]],
  ])("%s", (_, chosen, turned, isPaper, [width, height]) => {
    expect(frameMillimetres(chosen, turned, isPaper)).toEqual({ width, height });
  });
});

describe("room for the stage", () => {
  it("is the container's size, else the window less the panels and the toolbar", () => {
    const window = { innerWidth: 1200, innerHeight: 800 };
    expect(availableArea({ width: 600, height: 500 }, window)).toEqual({ width: 600, height: 500 });
    expect(availableArea(null, window)).toEqual({ width: 1200 - 272, height: 800 - 70 });
    expect(availableArea({ width: 0, height: 0 }, window)).toEqual({ width: 928, height: 730 });
  });
});
