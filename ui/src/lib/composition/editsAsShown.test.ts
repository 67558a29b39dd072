// The canvas, the editor's dialogs and the print replay the same edits on different copies of the
// photo (the thumbnail, a working copy, the stored photo): these cases once made them differ.
import { beforeAll, describe, expect, it, vi } from "vitest";

import { testCrop, testEdits } from "../../test/edits";
import { distinctPixels, loadOpenCV, pixel, rgbaMat, sameBytes, uniformMat, using, type Rgba } from "../../test/opencv";
import { adjustedPreview, adjustmentsWorkingCopy } from "../editor/adjustmentsPreview";
import type { Mat, OpenCV } from "../imaging/opencv";
import { downscaleImage } from "../imaging/operations";
import type { Adjustments, CropRect, OperationState } from "../types";
import { composePage, matPage, matSource, measureEnhancement, replayEdits } from "./composePage";
import { testPrintSettings } from "../../test/printSettings";

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const state = testEdits;
const crop = testCrop;
const edited = (source: Mat, edits: OperationState) => replayEdits(cv, matSource(cv, source), edits);

// The largest difference of any value, and the mean difference, of two matrices of one size.
function differences(a: Mat, b: Mat): { largest: number; mean: number } {
  const [left, right] = [a.data, b.data];
  expect(left.length).toBe(right.length);
  let largest = 0;
  let sum = 0;
  for (let i = 0; i < left.length; ++i) {
    const difference = Math.abs(left[i] - right[i]);
    largest = Math.max(largest, difference);
    sum += difference;
  }
  return { largest, mean: sum / left.length };
}

describe("a turned crop", () => {
  const WHITE: Rgba = [255, 255, 255, 255];
  const DARK: Rgba = [40, 80, 120, 255];
  // A uniform photo shows its one colour wherever a turned crop of it lies: a white wedge or a
  // grey seam along a turned edge would show as another value.
  it.each<[string, Rgba, CropRect]>([
    ["the whole photo turned 15 degrees", DARK, crop({ rotate: 15 })],
    ["the whole photo turned 30 degrees", WHITE, crop({ rotate: 30 })],
    ["a crop at the photo's edge turned -10 degrees", DARK, crop({ x: 0.6, y: 0.1, width: 0.4, height: 0.5, rotate: -10 })],
    ["a crop at the photo's corner turned 45 degrees", WHITE, crop({ x: 0.7, y: 0.7, width: 0.3, height: 0.3, rotate: 45 })],
    ["the whole photo turned a quarter", DARK, crop({ rotate: 90 })],
    ["a small crop turned 179 degrees", WHITE, crop({ x: 0.4, y: 0.4, width: 0.2, height: 0.1, rotate: 179 })],
  ])("%s shows only the photo", (_, colour, cropRect) =>
    using((track) => {
      const out = track(edited(track(uniformMat(cv, 300, 200, colour)), state({ cropRect })));
      expect(distinctPixels(out)).toEqual(new Set([colour.slice(0, 3).join(",")]));
    }));

  it("zooms in about the crop's centre, keeping the crop's shape", () =>
    using((track) => {
      const source = track(rgbaMat(cv, 300, 200, (x, y) => [x % 256, y, 100, 255]));
      const out = track(edited(source, state({ cropRect: crop({ x: 0.25, y: 0.25, width: 0.5, height: 0.5, rotate: 15 }) })));
      // 150 x 100 turned spans 170.8 x 135.4, so it fits as it is: the same size, the same centre.
      expect([out.cols, out.rows]).toEqual([150, 100]);
      const [red, green] = pixel(out, 75, 50);
      expect(Math.abs(red - 150)).toBeLessThanOrEqual(1);
      expect(Math.abs(green - 100)).toBeLessThanOrEqual(1);
      const whole = track(edited(source, state({ cropRect: crop({ rotate: 15 }) })));
      // The whole photo turned spans 341.6 x 270.8: zoomed in by 200 / 270.8 to 222 x 148.
      expect([whole.cols, whole.rows]).toEqual([222, 148]);
    }));
});

describe("transparency", () => {
  // A photo as the web view reads a transparent PNG: a clear left third (transparent black), a
  // half-covered red band along the top and an opaque rest.
  const transparentPhoto = () =>
    rgbaMat(cv, 120, 80, (x, y) => (x < 40 ? [0, 0, 0, 0] : y < 20 ? [200, 0, 0, 128] : [30, 90, 150, 255]));
  // Its colours as the edits see them, opaque: the clear pixels white.
  const itsColours = (mat: Mat) =>
    rgbaMat(cv, mat.cols, mat.rows, (x, y) => {
      const [r, g, b, a] = pixel(mat, x, y);
      return a === 0 ? [255, 255, 255, 255] : [r, g, b, 255];
    });
  const alphaAt = (x: number, y: number) => (x < 40 ? 0 : y < 20 ? 128 : 255);

  // The edits change the colours and leave the alpha alone; the photo is laid on the white page last,
  // so clear pixels print white however the colours were changed.
  it.each<[string, Partial<OperationState>]>([
    ["no edits", {}],
    ["brightness -50", { adjustments: { brightness: -50, contrast: 0, saturation: 0 } }],
    ["contrast -100 with brightness 20", { adjustments: { brightness: 20, contrast: -100, saturation: 0 } }],
    ["saturation 100", { adjustments: { brightness: 0, contrast: 0, saturation: 100 } }],
    ["Auto Enhance", { autoEnhance: true }],
    ["a crop, Auto Enhance and the adjustments", { cropRect: crop({ x: 0.1, y: 0, width: 0.9, height: 1 }), autoEnhance: true, adjustments: { brightness: -30, contrast: 30, saturation: -40 } }],
  ])("with %s the clear pixels print white and the others their colours edited, laid on white", (_, values) =>
    using((track) => {
      const photo = track(transparentPhoto());
      const printed = track(edited(photo, state(values)));
      const colours = track(edited(track(itsColours(photo)), state(values)));
      const left = values.cropRect ? Math.round(values.cropRect.x * photo.cols) : 0;
      let largest = 0;
      for (let y = 0; y < printed.rows; ++y) {
        for (let x = 0; x < printed.cols; ++x) {
          const alpha = alphaAt(x + left, y);
          const expected = pixel(colours, x, y).map((v) => (v * alpha + 255 * (255 - alpha)) / 255);
          const got = pixel(printed, x, y);
          for (let c = 0; c < 3; ++c) largest = Math.max(largest, Math.abs(got[c] - expected[c]));
        }
      }
      expect(largest).toBeLessThanOrEqual(1);
    }));

  // A turned crop resamples the clear edge: every pixel lies between the edited colour and white.
  it("a turned crop with brightness -50 shows the clear part white, the edge a blend of the two", () =>
    using((track) => {
      const photo = track(rgbaMat(cv, 120, 80, (x) => (x < 60 ? [0, 0, 0, 0] : [30, 90, 150, 255])));
      const printed = track(edited(photo, state({ cropRect: crop({ rotate: 15 }), adjustments: { brightness: -50, contrast: 0, saturation: 0 } })));
      const colour = [0, 0, 23];
      const seen = new Set<string>();
      for (let y = 0; y < printed.rows; ++y) {
        for (let x = 0; x < printed.cols; ++x) {
          const got = pixel(printed, x, y);
          const share = (255 - got[0]) / 255; // of the edited colour
          for (let c = 0; c < 3; ++c) expect(Math.abs(got[c] - (share * colour[c] + (1 - share) * 255))).toBeLessThanOrEqual(2);
          seen.add(share === 0 ? "white" : share === 1 ? "colour" : "edge");
        }
      }
      expect(seen).toEqual(new Set(["white", "colour", "edge"]));
    }));
});

// The mean of every value of a matrix: how light it prints on average.
function meanLevel(mat: Mat): number {
  const values = mat.data;
  let sum = 0;
  for (const value of values) sum += value;
  return sum / values.length;
}

describe("Auto Enhance", () => {
  // Mid-tones with 0.1 % pure-white glints: one pixel in 40 x 25. The thumbnail (a quarter of the
  // size) averages the glints away.
  const glinting = () =>
    rgbaMat(cv, 800, 600, (x, y) => {
      if (x % 40 === 0 && y % 25 === 0) return [255, 255, 255, 255];
      const v = 70 + Math.round((110 * x) / 800) + Math.round((10 * y) / 600);
      return [v, Math.round(v * 0.9), Math.round(v * 0.8), 255];
    });

  it.each<[string, Partial<OperationState>]>([
    ["the whole photo", {}],
    ["a crop", { cropRect: crop({ x: 0.1, y: 0.2, width: 0.6, height: 0.5 }) }],
    ["a turned crop with adjustments", { cropRect: crop({ x: 0.1, y: 0.1, width: 0.8, height: 0.8, rotate: 8 }), adjustments: { brightness: 10, contrast: -10, saturation: 20 } }],
  ])("measured once on the thumbnail, on %s, the canvas and the print decide alike", (_, values) =>
    using((track) => {
      const photo = track(glinting());
      const thumbnail = track(downscaleImage(cv, photo, 200));
      const enhancement = measureEnhancement(cv, matSource(cv, thumbnail), state(values));
      expect(enhancement.normaliseFrom).not.toBeNull();
      const edits = state({ ...values, autoEnhance: true, enhancement });
      const canvas = track(edited(thumbnail, edits));
      const print = track(edited(photo, edits));
      expect(Math.abs(meanLevel(canvas) - meanLevel(print))).toBeLessThan(1);
      // Pixel by pixel they differ only where sharpening acts on another scale.
      const printShrunk = track(downscaleImage(cv, print, Math.max(canvas.cols, canvas.rows)));
      expect(differences(canvas, printShrunk).mean).toBeLessThan(2.5);

      // Each measuring its own copy, the print sees the glints and the canvas does not.
      const older = state({ ...values, autoEnhance: true });
      const canvasOnItsOwn = track(edited(thumbnail, older));
      const printOnItsOwn = track(edited(photo, older));
      expect(Math.abs(meanLevel(canvasOnItsOwn) - meanLevel(printOnItsOwn))).toBeGreaterThan(5);
    }));
});

describe("Auto Enhance on a photo with small highlights", () => {
  // A gradient with a white glint every 40 x 25 pixels.
  const glintPhoto = () =>
    rgbaMat(cv, 2400, 1600, (x, y) => {
      if (x % 40 === 0 && y % 25 === 0) return [255, 255, 255, 255];
      const v = 40 + Math.round((80 * x) / 2400) + Math.round((20 * y) / 1600);
      return [v, Math.round(v * 0.95), Math.round(v * 0.9), 255];
    });
  // The share of pixels with a channel below 10.
  const nearBlack = (mat: Mat) => {
    const [data, channels] = [mat.data, mat.channels()];
    let count = 0;
    for (let i = 0; i < data.length; i += channels) if (data[i] < 10 || data[i + 1] < 10 || data[i + 2] < 10) count += 1;
    return count / (mat.cols * mat.rows);
  };
  const inches = (width: number, height: number, dpi: number) =>
    testPrintSettings({ paper_width_mm: width * 25.4, paper_height_mm: height * 25.4, photo_width_mm: width * 25.4, photo_height_mm: height * 25.4, dpi });

  // The canvas shows the photo from its 1,500-pixel thumbnail; a photo five times as large shows at
  // a fifth, where the glints are all but gone, and its recorded range then starts well above black.
  // The print's copy, of the print's size, holds the glints crisp.
  it.each<[string, number]>([
    ["its own thumbnail", 1500],
    ["the thumbnail of a photo five times as large", 450],
  ])("printed at any size, adds no near-black pixel to what the canvas shows from %s", (_, shownSide) =>
    using((track) => {
      const photo = track(glintPhoto());
      const shown = track(downscaleImage(cv, photo, shownSide));
      const enhancement = measureEnhancement(cv, matSource(cv, shown), state());
      const edits = state({ autoEnhance: true, enhancement });
      const canvas = nearBlack(track(edited(shown, edits)));
      const added: Record<string, number> = {};
      for (const [width, height, dpi] of [
        [3, 2, 300],
        [6, 4, 300],
        [6, 4, 600],
        [12, 8, 300],
        [12, 8, 600],
      ]) {
        const page = composePage(cv, matSource(cv, photo), edits, inches(width, height, dpi), null, matPage(cv));
        added[`${width} x ${height} in at ${dpi} dpi`] = nearBlack(page) - canvas;
        page.delete();
      }
      // Within 0.05 % of the photo's pixels.
      expect(Object.entries(added).filter(([, share]) => share > 0.0005)).toEqual([]);
    }), 120_000);
});

describe("the adjustments dialog", () => {
  const photo = () => rgbaMat(cv, 240, 160, (x, y) => (x < 30 ? [0, 0, 0, 0] : [60 + (x % 150), 40 + (y % 120), 90, 255]));

  // The preview applies the adjustments where the print does: last, on the photo as its other
  // edits leave it.
  it.each<[string, Partial<OperationState>, Adjustments]>([
    ["a crop turned 15 degrees", { cropRect: crop({ x: 0.2, y: 0.1, width: 0.7, height: 0.8, rotate: 15 }) }, { brightness: -50, contrast: 0, saturation: 0 }],
    ["a transparent edge", {}, { brightness: 30, contrast: 0, saturation: -100 }],
    ["Auto Enhance and a turn", { autoEnhance: true, cropRect: crop({ rotate: 10 }) }, { brightness: 0, contrast: 40, saturation: 25 }],
    ["no adjustments", { cropRect: crop({ rotate: -25 }) }, { brightness: 0, contrast: 0, saturation: 0 }],
  ])("previews %s as it prints", (_, values, adjustments) =>
    using((track) => {
      const source = track(photo());
      const working = track(adjustmentsWorkingCopy(cv, matSource(cv, source), state(values)));
      const preview = track(adjustedPreview(cv, working, adjustments));
      const printed = track(edited(source, state({ ...values, adjustments })));
      expect(sameBytes(preview, printed)).toBe(true);
    }));
});
