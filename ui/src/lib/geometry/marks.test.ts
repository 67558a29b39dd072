import { describe, expect, it } from "vitest";

import { buildPrintPreviewFrame, MARK_ARM_MM, MARK_THICKNESS_MM, pageMarkDecision, type MarkFrame } from "./print";
import { testPrintSettings } from "../../test/printSettings";
import type { PrintSettings } from "../types";
import { printedPhotoWindow } from "./layout";
import { canvasMarkBars } from "./marks";
import { frameMillimetres, stageSize } from "./stage";
import { BASE_SCALE, mm, px } from "./units";

const paperStage = (settings: PrintSettings) => stageSize(frameMillimetres(buildPrintPreviewFrame(settings), false, true), BASE_SCALE);
const windowOf = (settings: PrintSettings) =>
  printedPhotoWindow(paperStage(settings), { width: mm(settings.photo_width_mm ?? 0), height: mm(settings.photo_height_mm ?? 0) }, BASE_SCALE);
const bars = (settings: PrintSettings, frame: MarkFrame | null) =>
  canvasMarkBars(settings, frame, paperStage(settings), BASE_SCALE, windowOf(settings));

const eightByTen = { width_mm: 203.2, height_mm: 254 };

describe("marks on the Print tab's paper", () => {
  it("an 8 x 10 inch frame with a 1 inch mat on Letter: at the frame's outline, centred on the paper", () => {
    const settings = testPrintSettings({ photo_width_mm: 152.4, photo_height_mm: 203.2, dpi: 300 });
    const drawn = bars(settings, eightByTen);
    const X = ((215.9 - 203.2) / 2) * 3.78;
    const Y = ((279.4 - 254) / 2) * 3.78;
    const W = 203.2 * 3.78;
    const H = 254 * 3.78;
    // The size they print at: 15 and 4 pixels at 96 dpi, at 100 %.
    const a = MARK_ARM_MM * 3.78;
    const t = MARK_THICKNESS_MM * 3.78;
    expect([a, t].map((value) => value.toFixed(2))).toEqual(["15.00", "4.00"]);
    const expected = [
      [X - t, Y - t, t, a + t],
      [X, Y - t, a, t],
      [X + W, Y - t, t, a + t],
      [X + W - a, Y - t, a, t],
      [X - t, Y + H - a, t, a + t],
      [X, Y + H, a, t],
      [X + W, Y + H - a, t, a + t],
      [X + W - a, Y + H, a, t],
    ];
    expect(drawn).toHaveLength(8);
    drawn.forEach((bar, i) => {
      [bar.x, bar.y, bar.width, bar.height].forEach((value, j) => expect(value).toBeCloseTo(expected[i][j], 9));
    });
  });

  it.each([
    // 8 x 10 turned is wider than Letter: the frame is marked as chosen, where it fits.
    { name: "marks the frame as chosen where only that fits on the page", photo: [203.2, 152.4], frame: eightByTen, drawnMm: { width: 203.2, height: 254 } },
    { name: "turns the frame to the photo where that fits", photo: [177.8, 127], frame: { width_mm: 152.4, height_mm: 203.2 }, drawnMm: { width: 203.2, height: 152.4 } },
  ])("a landscape photo in a portrait frame $name", ({ photo, frame, drawnMm }) => {
    const settings = testPrintSettings({ photo_width_mm: photo[0], photo_height_mm: photo[1] });
    const t = MARK_THICKNESS_MM * 3.78;
    const [first, second] = bars(settings, frame);
    expect(first.x + t).toBeCloseTo(((215.9 - drawnMm.width) / 2) * 3.78, 9);
    expect(second.y + t).toBeCloseTo(((279.4 - drawnMm.height) / 2) * 3.78, 9);
    expect(first.x).toBeGreaterThanOrEqual(0);
  });

  // The page gets marks exactly when the canvas shows them, with the frame as wide as the paper
  // too: the page then still marks the frame's top and bottom.
  it.each<[string, Partial<PrintSettings>, MarkFrame | null]>([
    ["the photo equals the frame", { photo_width_mm: 203.2, photo_height_mm: 254 }, eightByTen],
    ["equal to the frame turned", { photo_width_mm: 254, photo_height_mm: 203.2 }, eightByTen],
    ["a frame as wide as the paper and shorter", { photo_width_mm: 150, photo_height_mm: 200 }, { width_mm: 215.9, height_mm: 250 }],
    ["a frame within 0.1 mm of the paper's width", { photo_width_mm: 150, photo_height_mm: 200 }, { width_mm: 215.85, height_mm: 250 }],
    ["a frame larger than the paper", { photo_width_mm: 150, photo_height_mm: 200 }, { width_mm: 300, height_mm: 400 }],
    ["a frame taller than the paper only", { photo_width_mm: 150, photo_height_mm: 200 }, { width_mm: 150, height_mm: 400 }],
    ["no frame", { photo_width_mm: 150, photo_height_mm: 200 }, null],
    ["a frame with a zero side", { photo_width_mm: 150, photo_height_mm: 200 }, { width_mm: 0, height_mm: 250 }],
    ["no photo size: the paper's", {}, eightByTen],
    ["600 dpi across, 300 down", { photo_width_mm: 150, photo_height_mm: 200, printer_dpi_x: 600, printer_dpi_y: 300 }, { width_mm: 215.9, height_mm: 279.3 }],
  ])("%s: the canvas and the page agree", (_, values, frame) => {
    const settings = testPrintSettings({ dpi: 300, ...values });
    expect(bars(settings, frame).length > 0).toBe(pageMarkDecision(settings, frame).draw);
  });

  it("no paper or an empty window: no marks, and no failure", () => {
    const noPaper = testPrintSettings({ paper_width_mm: 0, photo_width_mm: 150, photo_height_mm: 200 });
    expect(canvasMarkBars(noPaper, eightByTen, { width: px(800), height: px(600) }, BASE_SCALE, windowOf(testPrintSettings()))).toEqual([]);
    const settings = testPrintSettings({ photo_width_mm: 150, photo_height_mm: 200 });
    const empty = { x: px(0), y: px(0), width: px(0), height: px(10) };
    expect(canvasMarkBars(settings, eightByTen, paperStage(settings), BASE_SCALE, empty)).toEqual([]);
  });
});
