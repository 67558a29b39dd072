import { describe, expect, it } from "vitest";

import { frameOfMm } from "../../test/frames";
import { testPrintSettings } from "../../test/printSettings";
import type { MatBoard } from "../types";
import { canvasLayout, type CanvasLayoutInput } from "./canvasLayout";
import { buildPrintPreviewFrame } from "./print";
import { MM_PER_INCH } from "./units";

const board: MatBoard = { name: "White", color: "#ffffff", thickness_mm: 1.5, available_widths: [0.5, 1, 1.5, 2] };
const inches = (width: number, height: number): [number, number] => [width * MM_PER_INCH, height * MM_PER_INCH];
const ROOM = { width: 900, height: 700 };

describe("the layout's other links", () => {
  const eightByTen = frameOfMm(...inches(8, 10));
  const input = (values: Partial<CanvasLayoutInput> = {}): CanvasLayoutInput => ({
    frame: eightByTen,
    chosenFrame: eightByTen,
    settings: testPrintSettings(),
    matBoard: board,
    matWidthInches: 1,
    zoom: "100%",
    room: ROOM,
    windowSize: { innerWidth: 1200, innerHeight: 800 },
    image: { width: 300, height: 200 },
    turned: false,
    savedViewport: null,
    ...values,
  });

  it.each([
    { name: "a turned frame is drawn on its side, and its window reported so", turned: true, window: ["203.200000", "152.400000"] },
    { name: "an upright one as it is", turned: false, window: ["152.400000", "203.200000"] },
  ])("$name", ({ turned, window }) => {
    const layout = canvasLayout(input({ turned }));
    expect(layout.turned).toBe(turned);
    expect(layout.stage.width > layout.stage.height).toBe(turned);
    expect([layout.viewport.innerWidth_mm, layout.viewport.innerHeight_mm].map((value) => value.toFixed(6))).toEqual(window);
    // The paper is never turned.
    const settings = testPrintSettings();
    const paper = canvasLayout(input({ turned, frame: buildPrintPreviewFrame(settings), settings, matBoard: null, matWidthInches: null }));
    expect(paper.stage.width < paper.stage.height).toBe(true);
  });

  it("outside the Print tab: the mat, its opening as the window and the viewport, nothing clipped, no marks", () => {
    const layout = canvasLayout(input({ image: { width: 200, height: 300 } }));
    expect(layout.mat).toEqual({ colour: "#ffffff", width: expect.closeTo(96.012, 9) });
    expect(layout.window.x).toBeCloseTo(96.012, 9);
    expect([layout.viewport.innerWidth_mm, layout.viewport.innerHeight_mm].map((value) => value.toFixed(6))).toEqual(["152.400000", "203.200000"]);
    // The photo covers the opening, centred.
    expect(layout.placement!.x).toBeCloseTo(layout.window.x, 9);
    expect([layout.clipToWindow, layout.marks, layout.paperProblem, layout.isPaper]).toEqual([false, [], null, false]);
  });

  it("on the Print tab: the paper, never turned, the photo centred on its printed window, or a paper problem", () => {
    const settings = testPrintSettings({ photo_width_mm: 150, photo_height_mm: 200 });
    const paper = { frame: buildPrintPreviewFrame(settings), settings, matBoard: null, matWidthInches: null };
    const centred = canvasLayout(input(paper));
    expect([centred.isPaper, centred.mat, centred.stage.width < centred.stage.height]).toEqual([true, null, true]);
    const { window, placement } = centred;
    expect(placement!.x + placement!.width / 2).toBeCloseTo(window.x + window.width / 2, 9);
    expect(placement!.y + placement!.height / 2).toBeCloseTo(window.y + window.height / 2, 9);
    const noPaper = testPrintSettings({ paper_height_mm: -1 });
    expect(canvasLayout(input({ ...paper, frame: buildPrintPreviewFrame(noPaper), settings: noPaper })).paperProblem).toBe("Invalid paper size dimensions");
  });

  it.each([
    { name: "a kept viewport's offsets move the photo on the Print tab", paper: true, offset: { offsetX_mm: 10, offsetY_mm: -5 }, moved: { x: 37.8, y: -18.9 } },
    { name: "missing offsets count as 0", paper: true, offset: {}, moved: { x: 0, y: 0 } },
    { name: "outside the Print tab the offsets move nothing", paper: false, offset: { offsetX_mm: 10, offsetY_mm: -5 }, moved: { x: 0, y: 0 } },
  ])("$name", ({ paper, offset, moved }) => {
    const settings = testPrintSettings({ photo_width_mm: 150, photo_height_mm: 200 });
    const shown = paper ? { frame: buildPrintPreviewFrame(settings), settings, matBoard: null, matWidthInches: null } : {};
    const centred = canvasLayout(input(shown)).placement!;
    const savedViewport = { innerX_mm: 0, innerY_mm: 0, innerWidth_mm: 150, innerHeight_mm: 200, imageScale: 1, ...offset };
    const placement = canvasLayout(input({ ...shown, savedViewport })).placement!;
    expect(placement.x - centred.x).toBeCloseTo(moved.x, 9);
    expect(placement.y - centred.y).toBeCloseTo(moved.y, 9);
    expect([placement.width, placement.height]).toEqual([centred.width, centred.height]);
  });

  it("no image: no placement, an empty layout key, and a viewport without a scale", () => {
    const layout = canvasLayout(input({ image: null }));
    expect([layout.placement, layout.layoutKey, layout.viewport.imageScale]).toEqual([null, "", 0]);
  });
});
