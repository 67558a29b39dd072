import { describe, expect, it } from "vitest";

import { pageMarkDecision, type MarkFrame } from "../composition/printGeometry";
import { testPrintSettings } from "../../test/printSettings";
import type { PrintSettings } from "../types";
import { printedPhotoWindow } from "./layout";
import { CANVAS_MARK_ARM, CANVAS_MARK_THICKNESS, canvasMarkBars } from "./marks";
import { frameMillimetres, stageSize } from "./stage";
import { BASE_SCALE, mm, px } from "./units";
import { buildPrintPreviewFrame } from "../composition/printPreview";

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
    const expected = [
      [X - 2, Y - 2, 2, 12],
      [X, Y - 2, 10, 2],
      [X + W, Y - 2, 2, 12],
      [X + W - 10, Y - 2, 10, 2],
      [X - 2, Y + H - 10, 2, 12],
      [X, Y + H, 10, 2],
      [X + W, Y + H - 10, 2, 12],
      [X + W - 10, Y + H, 10, 2],
    ];
    expect(drawn).toHaveLength(8);
    drawn.forEach((bar, i) => {
      [bar.x, bar.y, bar.width, bar.height].forEach((value, j) => expect(value).toBeCloseTo(expected[i][j], 9));
    });
    expect([CANVAS_MARK_ARM, CANVAS_MARK_THICKNESS]).toEqual([10, 2]);
  });

  it("a landscape photo turns the drawn frame", () => {
    const settings = testPrintSettings({ photo_width_mm: 203.2, photo_height_mm: 152.4 });
    const [first, second] = bars(settings, eightByTen);
    // The frame is 254 mm wide and 203.2 mm high, centred.
    expect(first.x + 2).toBeCloseTo(((215.9 - 254) / 2) * 3.78, 9);
    expect(second.y + 2).toBeCloseTo(((279.4 - 203.2) / 2) * 3.78, 9);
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
