import { beforeAll, describe, expect, it, vi } from "vitest";

import { testCrop, testEdits } from "../../test/edits";
import { heapProbe } from "../../test/heap";
import { testPrintSettings } from "../../test/printSettings";
import { distinctPixels, failingLibrary, loadOpenCV, pixel, rgbaMat, uniformMat, using, type Rgba } from "../../test/opencv";
import type { Mat, OpenCV } from "../imaging/opencv";
import type { CropRect, EnhancementRecord, OperationState, PrintSettings } from "../types";
import { combineCrops, turnedCropPlan } from "../geometry/crop";
import { DEFAULT_ENHANCEMENT, enhanceImage, resizeImage } from "../imaging/operations";
import { checkDecodedPhoto, composePage, cropToRect, matPage, matSource, measureEnhancement, readScaled, replayEdits, type PhotoSource } from "./composePage";
import type { Rect } from "../geometry/units";

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
  vi.spyOn(console, "log").mockImplementation(() => {});
});

// At 25.4 dpi one millimetre is one pixel, so sizes below read as pixels.
const settings = (values: Partial<PrintSettings>): PrintSettings =>
  testPrintSettings({ paper_width_mm: 20, paper_height_mm: 20, dpi: 25.4, ...values });

const state = testEdits;
const crop = testCrop;

const WHITE = "255,255,255";
const RED = "255,0,0";
// A source coded by its colour: red = 5 x column, green = 5 x row.
const coded = (width: number, height: number) => rgbaMat(cv, width, height, (x, y) => [5 * x, 5 * y, 77, 255]);
const rgb = (values: Rgba | number[]) => values.slice(0, 3).join(",");

// Composes from a matrix, which is freed afterwards.
function compose(source: Mat, operationState: OperationState | null, printSettings: PrintSettings, frame: { width_mm: number; height_mm: number } | null = null) {
  try {
    return composePage(cv, matSource(cv, source), operationState, printSettings, frame, matPage(cv));
  } finally {
    source.delete();
  }
}

describe("the page", () => {
  it("Letter at 300 dpi is 2550 x 3300, white around a photo of the settings' size", () =>
    using((track) => {
      const page = track(compose(uniformMat(cv, 40, 50, [0, 0, 255, 255]), null, settings({ paper_width_mm: 215.9, paper_height_mm: 279.4, photo_width_mm: 127, photo_height_mm: 177.8, dpi: 300 })));
      expect([page.cols, page.rows, page.channels()]).toEqual([2550, 3300, 3]);
      // The 1500 x 2100 photo lies at (525, 600).
      expect(rgb(pixel(page, 524, 1000))).toBe(WHITE);
      expect(rgb(pixel(page, 525, 600))).toBe("0,0,255");
      expect(rgb(pixel(page, 2024, 2699))).toBe("0,0,255");
      expect(rgb(pixel(page, 2025, 2699))).toBe(WHITE);
    }));

  it("no photo size in the settings fills the paper", () =>
    using((track) => {
      const page = track(compose(uniformMat(cv, 4, 4, [9, 9, 9, 255]), null, settings({ photo_width_mm: 0 })));
      expect(distinctPixels(page)).toEqual(new Set(["9,9,9"]));
    }));

  it("Fill cuts half the excess width from the left, rounded down", () =>
    using((track) => {
      // 41 x 20 into 20 x 20: excess 21, 10 columns cut on the left, 11 on the right; no resampling.
      const page = track(compose(coded(41, 20), null, settings({})));
      expect(pixel(page, 0, 0)).toEqual([50, 0, 77]);
      expect(pixel(page, 19, 19)).toEqual([145, 95, 77]);
    }));

  it("Fit leaves white bands where the photo is shorter than the target", () =>
    using((track) => {
      // 40 x 10 into 20 x 20: 20 x 5, centred at row floor(15 / 2) = 7.
      const page = track(compose(uniformMat(cv, 40, 10, [0, 200, 0, 255]), null, settings({ fit_mode: "Fit" })));
      expect(distinctPixels(page, 0, 0, 20, 7)).toEqual(new Set([WHITE]));
      expect(distinctPixels(page, 0, 7, 20, 5)).toEqual(new Set(["0,200,0"]));
      expect(distinctPixels(page, 0, 12, 20, 8)).toEqual(new Set([WHITE]));
    }));

  it("Stretch ignores the aspect ratio", () =>
    using((track) => {
      const page = track(compose(uniformMat(cv, 5, 40, [0, 0, 200, 255]), null, settings({ fit_mode: "Stretch", photo_width_mm: 20, photo_height_mm: 10 })));
      expect(distinctPixels(page, 0, 5, 20, 10)).toEqual(new Set(["0,0,200"]));
      expect(distinctPixels(page, 0, 0, 20, 5)).toEqual(new Set([WHITE]));
    }));

  it("a photo larger than the page is cut at the page's edges", () =>
    using((track) => {
      const page = track(compose(coded(25, 24), null, settings({ photo_width_mm: 25, photo_height_mm: 24 })));
      // Offsets floor(-5 / 2) = -3 and -2.
      expect(pixel(page, 0, 0)).toEqual([15, 10, 77]);
    }));
});

describe("the replayed edits", () => {
  it("a crop turned 90 degrees keeps its landscape piece, zoomed in within the photo, its content turned clockwise", () =>
    using((track) => {
      const red: Rgba = [255, 0, 0, 255];
      const blue: Rgba = [0, 0, 255, 255];
      const source = rgbaMat(cv, 40, 20, (x) => (x < 20 ? red : blue));
      // The turned 40 x 20 would span 20 x 40: zoomed in by half, to the 20 x 10 at the centre.
      const page = track(compose(source, state({ cropRect: crop({ rotate: 90 }) }), settings({ paper_width_mm: 20, paper_height_mm: 10 })));
      expect([page.cols, page.rows]).toEqual([20, 10]);
      // Turned clockwise, the left half goes up and the right half down; nothing is white.
      expect(distinctPixels(page, 0, 0, 20, 5)).toEqual(new Set(["255,0,0"]));
      expect(distinctPixels(page, 0, 5, 20, 5)).toEqual(new Set(["0,0,255"]));
    }));

  it("the adjustments reach the page, and a turned crop shows the photo everywhere under them", () =>
    using((track) => {
      const source = uniformMat(cv, 40, 20, [200, 200, 200, 255]);
      const edits = state({ adjustments: { brightness: -50, contrast: 0, saturation: 0 }, cropRect: crop({ rotate: 90 }) });
      const page = track(compose(source, edits, settings({ paper_width_mm: 40, fit_mode: "Stretch" })));
      expect(distinctPixels(page)).toEqual(new Set(["73,73,73"]));
    }));

  it("the crop is cut from the full photo, clamped to at least one pixel", () =>
    using((track) => {
      const source = track(coded(10, 8));
      const piece = track(cropToRect(cv, source, crop({ x: 1, y: 0.5, width: 0, height: 0.25 })));
      expect([piece.cols, piece.rows]).toEqual([1, 2]);
      expect(pixel(piece, 0, 0)).toEqual([45, 20, 77, 255]);
    }));

  it.each([
    { name: "a crop value that is not a number", edits: state({ cropRect: crop({ x: Number.NaN }) }), values: {}, error: "Invalid crop rectangle: x is not a number" },
    { name: "a turned crop's value that is not a number", edits: state({ cropRect: crop({ width: "all" as unknown as number, rotate: 10 }) }), values: {}, error: "Invalid crop rectangle: width is not a number" },
    { name: "an adjustment that is not a number", edits: state({ adjustments: { brightness: 0, contrast: "x" as unknown as number, saturation: 0 } }), values: {}, error: "Invalid adjustments: contrast is not a number" },
    { name: "an enhancement record that is not one", edits: state({ autoEnhance: true, enhancement: { gain: "x" } as unknown as EnhancementRecord }), values: {}, error: "Invalid enhancement record: gain" },
    { name: "a negative paper size", edits: null, values: { paper_height_mm: -20 }, error: "Invalid paper size dimensions" },
    { name: "no paper size", edits: null, values: { paper_width_mm: 0 }, error: "Paper size not set in print settings" },
    // Each of these used to compose a page the operator never saw (all white, or the photo unfitted).
    { name: "an unknown fit mode", edits: null, values: { fit_mode: "Mosaic" }, error: 'Unknown fit mode "Mosaic": the photo is fitted by Fill, Fit, Stretch' },
    { name: "an empty fit mode", edits: null, values: { fit_mode: "" }, error: 'Unknown fit mode ""' },
    { name: "no fit mode", edits: null, values: { fit_mode: undefined as unknown as string }, error: "Unknown fit mode undefined" },
    { name: "a brightness above 100", edits: state({ adjustments: { brightness: 150, contrast: 0, saturation: 0 } }), values: {}, error: "Invalid adjustments: brightness is 150, outside -100..100" },
    { name: "a contrast below -100", edits: state({ adjustments: { brightness: 0, contrast: -101, saturation: 0 } }), values: {}, error: "Invalid adjustments: contrast is -101, outside -100..100" },
    { name: "a saturation of infinity", edits: state({ adjustments: { brightness: 0, contrast: 0, saturation: Infinity } }), values: {}, error: "Invalid adjustments: saturation is not a number" },
  ])("$name fails the page", ({ edits, values, error }) => {
    expect(() => compose(coded(64, 64), edits, settings(values as Partial<PrintSettings>))).toThrow(error);
  });
});

describe("what the canvas and the page share", () => {
  // A smooth photo: red grows with the column, green with the row, blue is a slow wave.
  const smooth = (width: number, height: number) =>
    rgbaMat(cv, width, height, (x, y) => [x, y, Math.round(128 + 100 * Math.sin((x + 2 * y) / 40)), 255]);
  const edited = (source: Mat, edits: OperationState) => replayEdits(cv, matSource(cv, source), edits);

  it("an enhancement without a record is measured on the cut piece, and a turn shows the photo in its corners", () =>
    using((track) => {
      const source = track(rgbaMat(cv, 60, 40, (x, y) => [60 + x, 50 + y, 70, 255]));
      const piece = track(cropToRect(cv, source, crop({ x: 0.25, width: 0.5 })));
      const expected = track(enhanceImage(cv, piece, DEFAULT_ENHANCEMENT, true));
      const enhanced = track(edited(source, state({ autoEnhance: true, cropRect: crop({ x: 0.25, width: 0.5 }) })));
      expect([enhanced.cols, enhanced.rows, enhanced.channels()]).toEqual([30, 40, 3]);
      for (const [x, y] of [[0, 0], [15, 20], [29, 39]]) expect(pixel(enhanced, x, y)).toEqual(pixel(expected, x, y));
      expect(pixel(enhanced, 15, 20)).not.toEqual(pixel(track(edited(source, state({ cropRect: crop({ x: 0.25, width: 0.5 }) }))), 15, 20));

      const turned = track(edited(source, state({ autoEnhance: true, cropRect: crop({ rotate: 30 }), adjustments: { brightness: -40, contrast: 0, saturation: 0 } })));
      expect(rgb(pixel(turned, 0, 0))).not.toBe(WHITE);
      expect(rgb(pixel(turned, turned.cols - 1, turned.rows - 1))).not.toBe(WHITE);
    }));

  it.each<[string, CropRect, CropRect]>([
    ["no turns", crop({ x: 0.1, y: 0.2, width: 0.6, height: 0.5 }), crop({ x: 0.25, y: 0.1, width: 0.5, height: 0.8 })],
    ["the first turned", crop({ x: 0.2, y: 0.2, width: 0.6, height: 0.6, rotate: 12 }), crop({ x: 0.1, y: 0.3, width: 0.5, height: 0.4 })],
    ["both turned", crop({ x: 0.15, y: 0.15, width: 0.7, height: 0.7, rotate: -20 }), crop({ x: 0.3, y: 0.3, width: 0.45, height: 0.4, rotate: 35 })],
    ["a quarter turn, then a crop of it", crop({ x: 0.2, y: 0.1, width: 0.6, height: 0.8, rotate: 90 }), crop({ x: 0.35, y: 0.1, width: 0.3, height: 0.3 })],
  ])("%s: the combined crop of the photo shows what the crop of the first crop showed", (_, first, second) =>
    using((track) => {
      const source = track(smooth(300, 200));
      const once = track(edited(source, state({ cropRect: first })));
      const onceRgba = track(new cv.Mat());
      cv.cvtColor(once, onceRgba, cv.COLOR_RGB2RGBA);
      const twice = track(edited(onceRgba, state({ cropRect: second })));
      const combined = combineCrops(first, second, { width: 300, height: 200 });
      const direct = track(edited(source, state({ cropRect: combined })));
      expect(Math.abs(direct.cols - twice.cols)).toBeLessThanOrEqual(1);
      expect(Math.abs(direct.rows - twice.rows)).toBeLessThanOrEqual(1);
      // Where both show the photo (away from a white corner and its blended edge), they show the
      // same place of it: the red and green say which column and row that is, within the pixel that
      // rounding may move it.
      const nearWhite = (mat: Mat, x: number, y: number) => {
        for (let dy = -2; dy <= 2; ++dy) for (let dx = -2; dx <= 2; ++dx) if (pixel(mat, x + dx, y + dy).join() === WHITE) return true;
        return false;
      };
      let compared = 0;
      for (let y = 2; y < Math.min(direct.rows, twice.rows) - 2; y += 3) {
        for (let x = 2; x < Math.min(direct.cols, twice.cols) - 2; x += 3) {
          const [a, b] = [pixel(direct, x, y), pixel(twice, x, y)];
          if (nearWhite(direct, x, y) || nearWhite(twice, x, y)) continue;
          compared += 1;
          expect(Math.abs(a[0] - b[0]), `red at ${x}, ${y}`).toBeLessThanOrEqual(2.5);
          expect(Math.abs(a[1] - b[1]), `green at ${x}, ${y}`).toBeLessThanOrEqual(2.5);
        }
      }
      expect(compared).toBeGreaterThan(100);
    }));
});

describe("crop marks on the page", () => {
  it("are drawn red at the frame's corners, on top of the photo, about 4 x 1 mm", () =>
    using((track) => {
      // Photo 20 x 20 on a 60 x 60 page; frame 30 x 40 centred at (15, 10). At one pixel a
      // millimetre the marks' arms are 4 pixels long and 1 thick.
      const page = track(compose(uniformMat(cv, 10, 10, [0, 0, 0, 255]), null, settings({ paper_width_mm: 60, paper_height_mm: 60, photo_width_mm: 20, photo_height_mm: 20 }), { width_mm: 30, height_mm: 40 }));
      expect(distinctPixels(page, 14, 9, 1, 5)).toEqual(new Set([RED])); // top-left, along the side
      expect(distinctPixels(page, 15, 9, 4, 1)).toEqual(new Set([RED])); // top-left, along the top
      expect(distinctPixels(page, 45, 46, 1, 5)).toEqual(new Set([RED])); // bottom-right, along the side
      expect(distinctPixels(page, 41, 50, 4, 1)).toEqual(new Set([RED])); // bottom-right, along the bottom
      expect(rgb(pixel(page, 15, 10))).toBe(WHITE); // inside the frame's corner
      expect(rgb(pixel(page, 30, 30))).toBe("0,0,0");
      // Four closed L's of 1 x 5 and 4 x 1 pixels, and nothing else red.
      let redPixels = 0;
      for (let y = 0; y < 60; ++y) for (let x = 0; x < 60; ++x) if (rgb(pixel(page, x, y)) === RED) redPixels += 1;
      expect(redPixels).toBe(4 * (1 * 5 + 4 * 1));
    }));

  it("a frame taller than the page has its marks cut off at the edges", () =>
    using((track) => {
      const page = track(compose(uniformMat(cv, 10, 10, [0, 0, 0, 255]), null, settings({ paper_width_mm: 60, paper_height_mm: 60, photo_width_mm: 20, photo_height_mm: 20 }), { width_mm: 30, height_mm: 61 }));
      // Y = floor(-1 / 2) = -1: the top bars lose their upper rows, the bars along the bottom lie
      // below the page, and the bottom side bars are cut at its last row.
      expect(distinctPixels(page, 14, 0, 1, 3)).toEqual(new Set([RED]));
      expect(distinctPixels(page, 14, 56, 1, 4)).toEqual(new Set([RED]));
      expect(rgb(pixel(page, 16, 59))).toBe(WHITE);
    }));

  it.each([
    { name: "the photo equals the frame", frame: { width_mm: 20, height_mm: 20 } },
    { name: "no frame", frame: null },
    { name: "the frame covers the page", frame: { width_mm: 60, height_mm: 60 } },
  ])("none when $name", ({ frame }) =>
    using((track) => {
      const page = track(compose(uniformMat(cv, 10, 10, [0, 0, 0, 255]), null, settings({ paper_width_mm: 60, paper_height_mm: 60, photo_width_mm: 20, photo_height_mm: 20 }), frame));
      expect(distinctPixels(page).has(RED)).toBe(false);
    }));
});

describe("the decoded photo", () => {
  // The web view decodes a truncated file to its full size but wholly transparent.
  it.each([
    { name: "an opaque JPEG", alpha: () => 255, type: "image/jpeg", refused: false },
    { name: "a wholly transparent JPEG", alpha: () => 0, type: "image/jpeg", refused: true },
    { name: "a JPEG with a transparent row", alpha: (y: number) => (y === 7 ? 0 : 255), type: "image/jpg", refused: true },
    { name: "a PNG with transparent parts", alpha: (y: number) => (y < 4 ? 0 : 128), type: "image/png", refused: false },
    { name: "a wholly transparent PNG", alpha: () => 0, type: "image/png", refused: true },
  ])("$name is refused: $refused", ({ alpha, type, refused }) =>
    using((track) => {
      const mat = track(rgbaMat(cv, 8, 8, (_x, y) => [1, 2, 3, alpha(y)]));
      if (refused) expect(() => checkDecodedPhoto(mat, type)).toThrow("The photo cannot be decoded");
      else expect(() => checkDecodedPhoto(mat, type)).not.toThrow();
    }));
});

describe("memory", () => {
  it("the composition keeps nothing but the page, on success and on failure", () => {
    const probe = heapProbe(cv);
    const edits = state({ adjustments: { brightness: 5, contrast: 5, saturation: 5 }, cropRect: crop({ x: 0.1, width: 0.8, rotate: 7 }) });
    compose(coded(700, 500), edits, settings({ paper_width_mm: 600, paper_height_mm: 450 }), { width_mm: 500, height_mm: 400 }).delete();
    expect(() => compose(coded(700, 500), edits, settings({ paper_width_mm: -1 }))).toThrow();
    expect(() => compose(coded(700, 500), state({ cropRect: crop({ y: Number.NaN }) }), settings({}))).toThrow();
    const enhanced = state({ autoEnhance: true, cropRect: crop({ x: 0.2, width: 0.7, rotate: -11 }) });
    const source = coded(300, 200);
    try {
      const enhancement = measureEnhancement(cv, matSource(cv, source), enhanced);
      replayEdits(cv, matSource(cv, source), { ...enhanced, enhancement }).delete();
      const broken = { ...enhanced, enhancement: { ...enhancement, gain: -1 } };
      expect(() => replayEdits(cv, matSource(cv, source), broken)).toThrow("Invalid enhancement record: gain");
    } finally {
      source.delete();
    }
    expect(probe.unchanged()).toBe(true);
  });
});

describe("the working copy", () => {
  // A photo that is never held whole: each rectangle is made when it is read. Red grows with the
  // column and green with the row, so a copy brought down by area has the same gradients.
  function generatedPhoto(width: number, height: number) {
    const reads: Rect<number>[] = [];
    const source: PhotoSource = {
      width,
      height,
      read(rect) {
        reads.push(rect);
        const mat = new cv.Mat(rect.height, rect.width, cv.CV_8UC4);
        const row = new Uint8Array(rect.width * 4);
        for (let x = 0; x < rect.width; ++x) row.set([Math.floor((255 * (rect.x + x + 0.5)) / width), 0, 90, 255], x * 4);
        const data = mat.data;
        for (let y = 0; y < rect.height; ++y) {
          const start = y * row.length;
          data.set(row, start);
          const green = Math.floor((255 * (rect.y + y + 0.5)) / height);
          for (let i = start + 1; i < start + row.length; i += 4) data[i] = green;
        }
        return mat;
      },
    };
    return { source, reads };
  }
  const largestRead = (reads: Rect<number>[]) => Math.max(...reads.map((rect) => rect.width * rect.height * 4));
  const meanDifference = (a: Mat, b: Mat) => {
    const [left, right] = [a.data, b.data];
    let total = 0;
    for (let i = 0; i < left.length; ++i) total += Math.abs(left[i] - right[i]);
    return total / left.length;
  };

  // The crop's fractions land on whole pixels of both sizes, so both compose the same region.
  const EDITS = state({
    autoEnhance: true,
    cropRect: crop({ x: 0.1, y: 0.1, width: 0.8, height: 0.8, rotate: 10 }),
    adjustments: { brightness: 10, contrast: 15, saturation: 20 },
  });
  const PRINT = settings({ paper_width_mm: 180, paper_height_mm: 140, photo_width_mm: 160, photo_height_mm: 120 });

  it.each([
    { name: "8000 x 6000 (48 MP)", width: 8000, height: 6000 },
    { name: "16000 x 12000 (192 MP)", width: 16000, height: 12000 },
  ])("a $name photo with Auto Enhance, a turned crop and adjustments is edited at the print's size", ({ width, height }) =>
    using((track) => {
      const large = generatedPhoto(width, height);
      const page = track(composePage(cv, large.source, EDITS, PRINT, null, matPage(cv)));
      // The photo was read in bands of at most 16 MiB (and a row), never whole.
      expect(largestRead(large.reads)).toBeLessThanOrEqual(16 * 1024 * 1024 + width * 4);
      // Every row of the region that holds the turned crop is read once.
      const region = turnedCropPlan(EDITS!.cropRect!, { width, height })!.region;
      expect(large.reads.reduce((rows, rect) => rows + rect.height, 0)).toBe(region.height);
      // The same edits on the photo made at the print's size give the same page.
      const small = generatedPhoto(200, 150);
      const expected = track(composePage(cv, small.source, EDITS, PRINT, null, matPage(cv)));
      expect(meanDifference(page, expected)).toBeLessThan(1);
      // ... and it is enhanced: the unenhanced page lies far from it.
      const plain = track(composePage(cv, small.source, { ...EDITS, autoEnhance: false }, PRINT, null, matPage(cv)));
      expect(meanDifference(page, plain)).toBeGreaterThan(5);
    }));

  it("bands brought down by area give the photo brought down whole", () =>
    using((track) => {
      const photo = track(rgbaMat(cv, 3001, 2003, (x, y) => [(x * 7) % 256, (y * 3) % 256, (x + y) % 256, 255]));
      const whole = track(resizeImage(cv, photo, 301, 200));
      const banded = track(readScaled(cv, matSource(cv, photo), { x: 0, y: 0, width: 3001, height: 2003 }, { width: 301, height: 200 }));
      expect(meanDifference(banded, whole)).toBeLessThan(0.5);
    }));
});

describe("a failure inside the library", () => {
  const smooth = (width: number, height: number) => rgbaMat(cv, width, height, (x, y) => [x % 256, y % 256, 128 + ((x + y) % 100), 255]);
  const enhanced = state({ autoEnhance: true, cropRect: crop({ x: 0.05, width: 0.9, rotate: 10 }), adjustments: { brightness: 5, contrast: 5, saturation: 5 } });
  const adjusted = state({ adjustments: { brightness: 20, contrast: 10, saturation: 30 } });
  const onPage = settings({ paper_width_mm: 700, paper_height_mm: 500 });

  it.each([
    { where: "the enhancement's sharpening", fn: "filter2D", edits: enhanced, error: "Auto Enhance failed: filter2D ran out of memory" },
    { where: "the enhancement's denoising", fn: "bilateralFilter", edits: enhanced, error: "Auto Enhance failed: bilateralFilter" },
    { where: "the enhancement's normalisation", fn: "minMaxLoc", edits: enhanced, error: "Auto Enhance failed: minMaxLoc" },
    { where: "the turn", fn: "warpAffine", edits: enhanced, error: "The crop's turn failed: warpAffine" },
    { where: "the brightness and contrast", fn: "LUT", edits: adjusted, error: "The adjustments failed: LUT" },
    { where: "the saturation", fn: "cvtColor", when: (...args: unknown[]) => args[2] === cv.COLOR_HSV2RGB, edits: adjusted, error: "The adjustments failed: cvtColor" },
    { where: "the working copy", fn: "resize", edits: adjusted, settings: settings({ paper_width_mm: 70, paper_height_mm: 50 }), error: "Bringing the photo to the print size failed: resize" },
    { where: "the fit", fn: "resize", edits: adjusted, settings: settings({ paper_width_mm: 1400, paper_height_mm: 1000 }), error: "The fit to the print size failed: resize" },
  ])("in $where fails the page, names the step and frees every matrix", ({ fn, when, edits, settings: printSettings, error }) => {
    using((track) => {
      const source = track(smooth(700, 500));
      const library = failingLibrary(cv, fn, when);
      const probe = heapProbe(cv);
      expect(() => composePage(library, matSource(cv, source), edits, printSettings ?? onPage, null, matPage(cv))).toThrow(error);
      expect(probe.unchanged()).toBe(true);
      // The same page composes with the library whole: the failure was the library's.
      composePage(cv, matSource(cv, source), edits, printSettings ?? onPage, null, matPage(cv)).delete();
      expect(probe.unchanged()).toBe(true);
    });
  });
});
