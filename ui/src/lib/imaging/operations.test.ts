import { beforeAll, describe, expect, it, vi } from "vitest";

import { distinctPixels, failingLibrary, loadOpenCV, pixel, rgbaMat, sameBytes, uniformMat, using, type Rgba } from "../../test/opencv";
import { heapProbe } from "../../test/heap";
import type { Mat, OpenCV } from "./opencv";
import {
  adjustImage,
  analyzeImage,
  applyAdjustments,
  applyEnhancement,
  checkEnhancementRecord,
  assessImageQuality,
  DEFAULT_ENHANCEMENT,
  downscaleImage,
  enhanceImage,
  resizeImage,
  rgbaOf,
  rgbOf,
  rotateImage,
} from "./operations";

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
  vi.spyOn(console, "log").mockImplementation(() => {});
});

// Four pixels in a row: colours chosen to hit rounding halves and both clamps, with two alphas.
const SAMPLE: Rgba[] = [
  [200, 100, 255, 255],
  [0, 128, 64, 128],
  [255, 255, 255, 255],
  [10, 20, 30, 0],
];
const sampleMat = () => rgbaMat(cv, SAMPLE.length, 1, (x) => SAMPLE[x]);
const row = (mat: ReturnType<typeof sampleMat>) => SAMPLE.map((_, x) => pixel(mat, x, 0));

describe("adjustImage", () => {
  const linear = (gain: number, offset: number) =>
    SAMPLE.map(([r, g, b, a]) => [...[r, g, b].map((v) => Math.min(255, Math.max(0, Math.floor(v * gain + offset + 0.5)))), a]);

  it.each([
    { name: "all zero is identical", adjustments: { brightness: 0, contrast: 0, saturation: 0 }, expected: SAMPLE },
    // -127.5 per value, halves rounded up: 200 -> 73 (the library's own rounding would give 72).
    { name: "brightness -50 darkens by 127.5", adjustments: { brightness: -50, contrast: 0, saturation: 0 }, expected: linear(1, -127.5) },
    { name: "brightness 100 adds 255", adjustments: { brightness: 100, contrast: 0, saturation: 0 }, expected: linear(1, 255) },
    { name: "contrast -100 leaves only the offset", adjustments: { brightness: 20, contrast: -100, saturation: 0 }, expected: linear(0, 51) },
    { name: "contrast 100 doubles", adjustments: { brightness: 0, contrast: 100, saturation: 0 }, expected: linear(2, 0) },
    { name: "contrast beyond 200 is held at gain 3", adjustments: { brightness: 0, contrast: 500, saturation: 0 }, expected: linear(3, 0) },
  ])("$name", ({ adjustments, expected }) =>
    using((track) => {
      const src = track(sampleMat());
      const out = track(adjustImage(cv, src, adjustments));
      expect(row(out)).toEqual(expected);
      expect(row(src)).toEqual(SAMPLE); // the input is never changed
    }));

  it("saturation -100 makes every pixel grey and keeps alpha", () =>
    using((track) => {
      const out = track(adjustImage(cv, track(sampleMat()), { brightness: 0, contrast: 0, saturation: -100 }));
      for (const [r, g, b] of row(out)) expect(new Set([r, g, b]).size).toBe(1);
      expect(row(out).map((p) => p[3])).toEqual(SAMPLE.map((p) => p[3]));
    }));

  it("saturation 100 doubles the HSV saturation, held at 255", () =>
    using((track) => {
      // (200, 150, 150): value 200, saturation 64 -> 128, so (200, 100, 100); (200, 50, 50) is held at 255.
      const src = track(rgbaMat(cv, 2, 1, (x) => (x === 0 ? [200, 150, 150, 255] : [200, 50, 50, 255])));
      const out = track(adjustImage(cv, src, { brightness: 0, contrast: 0, saturation: 100 }));
      const hsv = track(new cv.Mat());
      const rgb = track(new cv.Mat());
      cv.cvtColor(out, rgb, cv.COLOR_RGBA2RGB);
      cv.cvtColor(rgb, hsv, cv.COLOR_RGB2HSV);
      expect(pixel(out, 0, 0)[0]).toBe(200);
      expect(Math.abs(pixel(out, 0, 0)[1] - 100)).toBeLessThanOrEqual(2);
      expect(pixel(hsv, 0, 0)[1]).toBeGreaterThanOrEqual(126);
      expect(pixel(hsv, 1, 0)[1]).toBe(255);
    }));

  it("a value that is not a number is refused by the print's form and ignored by the dialog's", () =>
    using((track) => {
      const src = track(sampleMat());
      const bad = { brightness: Number.NaN, contrast: 0, saturation: 0 };
      expect(() => track(applyAdjustments(cv, src, bad))).toThrow("Invalid adjustments: brightness is not a number");
      vi.spyOn(console, "error").mockImplementationOnce(() => {});
      expect(row(track(adjustImage(cv, src, bad)))).toEqual(SAMPLE);
    }));
});

describe("sizes", () => {
  it.each([
    { from: [1000, 800], limit: 1024, to: [1000, 800] },
    { from: [4000, 3000], limit: 1024, to: [1024, 768] },
    { from: [3000, 4000], limit: 1024, to: [768, 1024] },
    { from: [1025, 3], limit: 1024, to: [1024, 3] },
  ])("downscaleImage $from with limit $limit is $to", ({ from: [w, h], limit, to }) =>
    using((track) => {
      const out = track(downscaleImage(cv, track(uniformMat(cv, w, h, [9, 9, 9, 255])), limit));
      expect([out.cols, out.rows]).toEqual(to);
    }));

  // The interpolation is checked by comparing with the library's own resize on a busy pattern.
  it.each([
    { from: [1000, 600], to: [1000, 601], interpolation: "INTER_LANCZOS4" },
    { from: [60, 40], to: [150, 100], interpolation: "INTER_LANCZOS4" },
    { from: [150, 100], to: [60, 40], interpolation: "INTER_AREA" },
    { from: [100, 100], to: [200, 50], interpolation: "INTER_AREA" },
  ] as const)("resizeImage $from to $to uses $interpolation", ({ from: [w, h], to: [tw, th], interpolation }) =>
    using((track) => {
      const src = track(rgbaMat(cv, w, h, (x, y) => [(x * 37) % 256, (y * 91) % 256, ((x + y) * 13) % 256, 255]));
      const out = track(resizeImage(cv, src, tw, th));
      const expected = track(new cv.Mat());
      cv.resize(src, expected, new cv.Size(tw, th), 0, 0, cv[interpolation]);
      expect([out.cols, out.rows]).toEqual([tw, th]);
      expect(sameBytes(out, expected)).toBe(true);
    }));

  it("resizeImage to the same size is a copy, and refuses sizes below one pixel", () =>
    using((track) => {
      const src = track(uniformMat(cv, 5, 4, [1, 2, 3, 4]));
      const out = track(resizeImage(cv, src, 5, 4));
      expect(out.data).toEqual(src.data);
      expect(out.data.byteOffset).not.toBe(src.data.byteOffset);
      expect(() => resizeImage(cv, src, 0, 4)).toThrow("Invalid image size 0 x 4");
    }));
});

describe("rotateImage", () => {
  it("90 degrees on 400 x 200 turns the centre counter-clockwise and leaves transparent bands", () =>
    using((track) => {
      const red: Rgba = [255, 0, 0, 255];
      const blue: Rgba = [0, 0, 255, 255];
      const src = track(rgbaMat(cv, 400, 200, (x) => (x < 200 ? red : blue)));
      const out = track(rotateImage(cv, src, 90));
      expect([out.cols, out.rows]).toEqual([400, 200]);
      // The right half comes up to the top, the left half down to the bottom.
      expect(distinctPixels(out, 101, 0, 198, 99)).toEqual(new Set([blue.join(",")]));
      expect(distinctPixels(out, 101, 101, 198, 99)).toEqual(new Set([red.join(",")]));
      expect(distinctPixels(out, 0, 0, 99, 200)).toEqual(new Set(["0,0,0,0"]));
      expect(distinctPixels(out, 301, 0, 99, 200)).toEqual(new Set(["0,0,0,0"]));
    }));
});

describe("measures", () => {
  it.each([
    { colour: [128, 128, 128, 255] as Rgba, analysis: { brightness: 128 / 255, contrast: 0, saturation: 0 } },
    { colour: [255, 0, 0, 255] as Rgba, analysis: { brightness: 1, contrast: 0, saturation: 1 } },
    { colour: [0, 0, 0, 0] as Rgba, analysis: { brightness: 0, contrast: 0, saturation: 0 } },
  ])("analyzeImage of uniform $colour", ({ colour, analysis }) =>
    using((track) => {
      const result = analyzeImage(cv, track(uniformMat(cv, 20, 10, colour)));
      for (const key of ["brightness", "contrast", "saturation"] as const) expect(result[key]).toBeCloseTo(analysis[key], 6);
    }));

  it.each([
    { name: "uniform grey", mat: () => uniformMat(cv, 30, 20, [77, 77, 77, 255]), quality: { sharpness: 0, brightness: 77, contrast: 0 } },
    {
      name: "black and white halves",
      mat: () => rgbaMat(cv, 30, 20, (x) => (x < 15 ? [0, 0, 0, 255] : [255, 255, 255, 255])),
      quality: { sharpness: 0, brightness: 127.5, contrast: 127.5 },
    },
  ])("assessImageQuality of $name", ({ mat, quality }) =>
    using((track) => {
      expect(assessImageQuality(cv, track(mat()))).toEqual(quality);
    }));

  it("a failed assessment answers zeros", () => {
    const deleted = uniformMat(cv, 2, 2, [1, 1, 1, 1]);
    deleted.delete();
    vi.spyOn(console, "error").mockImplementationOnce(() => {});
    expect(assessImageQuality(cv, deleted)).toEqual({ sharpness: 0, brightness: 0, contrast: 0 });
  });
});

describe("enhanceImage", () => {
  it("a uniform grey is lifted by the brightness and contrast step and stays uniform", () =>
    using((track) => {
      // brightness 128/255: dB = 0.048, dC = 0.25 -> 128 x 1.375 + 6.12 = 182.1
      for (const normalise of [false, true]) {
        const out = track(enhanceImage(cv, track(uniformMat(cv, 16, 16, [128, 128, 128, 255])), DEFAULT_ENHANCEMENT, normalise));
        expect(out.channels()).toBe(3);
        expect(distinctPixels(out)).toEqual(new Set(["182,182,182"]));
      }
    }));

  it("the page's normalisation stretches the mid-tones to 10..245 and keeps the others", () =>
    using((track) => {
      const options = { ...DEFAULT_ENHANCEMENT, sharpen: false, denoise: false };
      const src = track(rgbaMat(cv, 64, 4, (x, y) => (y === 0 ? [255, 255, 255, 255] : [60 + x, 60 + x, 60 + x, 255])));
      const worker = track(enhanceImage(cv, src, options, false));
      const page = track(enhanceImage(cv, src, options, true));
      const values = (mat: typeof page, y: number) => Array.from({ length: 64 }, (_, x) => pixel(mat, x, y)[0]);
      expect(values(page, 0)).toEqual(values(worker, 0));
      // One minimum over the copy with the masked-out row at 0: 0 -> 10, the brightest -> 245.
      expect(Math.max(...values(page, 2))).toBe(245);
      expect(values(page, 2)).not.toEqual(values(worker, 2));
    }));
});

describe("the enhancement's decisions", () => {
  const varied = () => rgbaMat(cv, 64, 48, (x, y) => (x === 5 && y === 5 ? [255, 255, 255, 255] : [60 + x, 50 + y, 70 + ((x * y) % 40), 255]));

  it("applied again, the decisions it measured give the very same image", () =>
    using((track) => {
      const src = track(varied());
      const measured = applyEnhancement(cv, src, DEFAULT_ENHANCEMENT, true);
      track(measured.image);
      expect(checkEnhancementRecord(measured.record)).toEqual(measured.record);
      const replayed = track(applyEnhancement(cv, src, DEFAULT_ENHANCEMENT, true, measured.record).image);
      expect(sameBytes(replayed, measured.image)).toBe(true);
      expect(sameBytes(replayed, track(enhanceImage(cv, src, DEFAULT_ENHANCEMENT, true)))).toBe(true);
    }));

  it("another image's decisions are applied as they are, not measured again", () =>
    using((track) => {
      const decided = { gain: 1, offset: 0, saturationFactor: null, sharpen: false, denoise: false, normaliseFrom: { low: 0, high: 235 } };
      const out = track(applyEnhancement(cv, track(uniformMat(cv, 8, 8, [100, 100, 100, 255])), DEFAULT_ENHANCEMENT, true, decided).image);
      // 10 + 100 x 235 / 235: where measuring it would find one value and leave it.
      expect(distinctPixels(out)).toEqual(new Set(["110,110,110"]));
    }));

  // The canvas's copy measures the range; the print's, finer, may hold values beyond it.
  it("mid-tones beyond a recorded range end at 10 and 245, not at black and white; the others keep theirs", () =>
    using((track) => {
      const decided = { gain: 1, offset: 0, saturationFactor: null, sharpen: false, denoise: false, normaliseFrom: { low: 100, high: 150 } };
      const levels = [5, 20, 99, 100, 125, 150, 151, 230, 250];
      const src = track(rgbaMat(cv, levels.length, 1, (x) => [levels[x], levels[x], levels[x], 255]));
      const out = track(applyEnhancement(cv, src, DEFAULT_ENHANCEMENT, true, decided).image);
      expect(levels.map((_, x) => pixel(out, x, 0)[0])).toEqual([5, 10, 10, 10, 128, 245, 245, 245, 250]);
    }));

  // Beside a small highlight the kernel alone dips to 22 (3 x 100 - 0.5 x (255 + 3 x 100)); a soft
  // edge it steepens to a step.
  it.each<[string, number[], number[]]>([
    ["a one-pixel highlight is kept, with no dark ring", [100, 100, 100, 255, 100, 100, 100], [100, 100, 100, 255, 100, 100, 100]],
    ["a one-pixel shadow is kept, with no light ring", [100, 100, 100, 0, 100, 100, 100], [100, 100, 100, 0, 100, 100, 100]],
    ["a soft edge becomes a steep one", [80, 80, 90, 150, 160, 160, 160], [80, 80, 80, 160, 160, 160, 160]],
    ["a ramp is left as it is", [60, 80, 100, 120, 140, 160, 180], [60, 80, 100, 120, 140, 160, 180]],
  ])("the sharpening holds each value within its neighbours': %s", (_, row, sharpened) =>
    using((track) => {
      const decided = { gain: 1, offset: 0, saturationFactor: null, sharpen: true, denoise: false, normaliseFrom: null };
      const src = track(rgbaMat(cv, row.length, 5, (x) => [row[x], row[x], row[x], 255]));
      const out = track(applyEnhancement(cv, src, DEFAULT_ENHANCEMENT, true, decided).image);
      expect(row.map((_, x) => pixel(out, x, 2)[0])).toEqual(sharpened);
    }));

  const good = { gain: 1.2, offset: -5, saturationFactor: 1.1, sharpen: true, denoise: false, normaliseFrom: { low: 3, high: 200 } };
  it.each<[string, unknown, string]>([
    ["not a record", "enhanced", "not a record"],
    ["a gain that is not a number", { ...good, gain: "1" }, "gain"],
    ["an offset beyond a whole range", { ...good, offset: 300 }, "offset"],
    ["a saturation factor that is infinite", { ...good, saturationFactor: Infinity }, "saturationFactor"],
    ["a sharpening that is no choice", { ...good, sharpen: 1 }, "sharpen"],
    ["a range that is empty", { ...good, normaliseFrom: { low: 40, high: 40 } }, "normaliseFrom"],
    ["a range without its maximum", { ...good, normaliseFrom: { low: 40 } }, "normaliseFrom"],
  ])("a record with %s is refused", (_, record, field) => {
    expect(() => checkEnhancementRecord(record)).toThrow(`Invalid enhancement record: ${field}`);
  });
});

describe("memory", () => {
  it("no operation keeps an image-sized matrix", () => {
    using((track) => {
      const src = track(rgbaMat(cv, 512, 384, (x, y) => [x % 256, y % 256, (x ^ y) % 256, x > 100 ? 255 : 0]));
      const probe = heapProbe(cv);
      const operations = [
        () => adjustImage(cv, src, { brightness: 10, contrast: 20, saturation: 30 }),
        () => downscaleImage(cv, src, 100),
        () => resizeImage(cv, src, 700, 500),
        () => rotateImage(cv, src, 33),
        () => enhanceImage(cv, src, DEFAULT_ENHANCEMENT, true),
      ];
      for (const operation of operations) operation().delete();
      analyzeImage(cv, src);
      assessImageQuality(cv, src);
      expect(probe.unchanged()).toBe(true);
    });
  });
});

describe("a failure inside the library", () => {
  const src = () => rgbaMat(cv, 512, 384, (x, y) => [x % 256, y % 256, (x + y) % 256, 255]);
  const adjustments = { brightness: 10, contrast: 20, saturation: 30 };
  const hsvToRgb = (...args: unknown[]) => args[2] === cv.COLOR_HSV2RGB;

  it.each([
    { name: "the enhancement's sharpening", fn: "filter2D", run: (library: OpenCV, mat: Mat) => enhanceImage(library, mat, DEFAULT_ENHANCEMENT, true) },
    { name: "the enhancement's denoising", fn: "bilateralFilter", run: (library: OpenCV, mat: Mat) => enhanceImage(library, mat, DEFAULT_ENHANCEMENT, true) },
    { name: "the enhancement's normalisation", fn: "minMaxLoc", run: (library: OpenCV, mat: Mat) => enhanceImage(library, mat, DEFAULT_ENHANCEMENT, true) },
    { name: "the adjustments' saturation", fn: "cvtColor", when: hsvToRgb, run: (library: OpenCV, mat: Mat) => applyAdjustments(library, mat, adjustments) },
    { name: "the adjustments' saturation with alpha kept", fn: "merge", run: (library: OpenCV, mat: Mat) => applyAdjustments(library, mat, adjustments) },
    { name: "the RGBA conversion", fn: "cvtColor", rgb: true, run: (library: OpenCV, mat: Mat) => rgbaOf(library, mat) },
  ])("in $name throws and frees every matrix", ({ fn, when, rgb, run }) =>
    using((track) => {
      const rgba = track(src());
      const mat = rgb ? track(rgbOf(cv, rgba)) : rgba;
      const probe = heapProbe(cv);
      expect(() => run(failingLibrary(cv, fn, when), mat)).toThrow(`${fn} ran out of memory`);
      expect(probe.unchanged()).toBe(true);
    }));

  it("the adjustments dialog's form answers an unadjusted copy and keeps nothing else", () =>
    using((track) => {
      const mat = track(src());
      const probe = heapProbe(cv);
      vi.spyOn(console, "error").mockImplementationOnce(() => {});
      const copy = adjustImage(failingLibrary(cv, "cvtColor", hsvToRgb), mat, adjustments);
      expect(sameBytes(copy, mat)).toBe(true);
      copy.delete();
      expect(probe.unchanged()).toBe(true);
    }));
});
