import { describe, expect, it } from "vitest";

import type { FrameSize, MatBoard } from "../types";
import { BUILTIN_FRAME_SIZES, BUILTIN_MAT_BOARDS, fractionText, frameDrawing, frameTooltip, matWidthForBoard, withCatalogue } from "./catalogue";
import { readsAsPaperView } from "./reservedNames";

describe("fractionText", () => {
  it.each([
    [0.375, "3/8"],
    [0.625, "5/8"],
    [2.875, "2 7/8"],
    [1.25, "1 1/4"],
    [1, "1"],
    [2, "2"],
    [0.1, "0.100"],
    [0.3, "0.300"],
    [0.1251, "1/8"],
    [0.127, "0.127"],
    [3.5, "3 1/2"],
  ])("%f is %j", (value, text) => {
    expect(fractionText(value)).toBe(text);
  });
});

describe("frameDrawing", () => {
  it.each([
    ["4×6", 4, 6, 8, 8],
    ["8×10", 8, 10, 8, 8],
    ["16×20", 16, 20, 12.8, 16],
    ["11×14", 11, 14, 8.8, 11],
    ["24×36", 24, 36, 19.2, 24],
    ["no size", 0, undefined, 8, 8],
  ])("the %s inch frame is drawn %f x %f, centred", (_, w, h, width, height) => {
    const { outline, viewBox } = frameDrawing(w, h, false);
    expect([outline.width, outline.height]).toEqual([expect.closeTo(width, 9), expect.closeTo(height, 9)]);
    expect(outline.x + outline.width / 2).toBeCloseTo(viewBox.width / 2, 9);
    expect(outline.y + outline.height / 2).toBeCloseTo(viewBox.height / 2, 9);
  });

  it("insets the window and the fill, never below 1 x 1, and colours the chosen one", () => {
    const small = frameDrawing(4, 6, true);
    expect(small.inner).toMatchObject({ x: small.outline.x + 3.5, width: 1, height: 1, radius: 0.6 });
    expect(small.fill).toMatchObject({ width: 5, height: 5, radius: 0.8 });
    expect([small.line, small.fillColour]).toEqual(["#007aff", "#f0f8ff"]);
    const large = frameDrawing(16, 20, false);
    expect(large.inner).toMatchObject({ width: expect.closeTo(5.8, 9), height: 9, radius: expect.closeTo(1.2, 9) });
    expect([large.line, large.fillColour]).toEqual(["#d1d1d6", "#f5f5f7"]);
  });
});

describe("the lists", () => {
  const custom = (name: string): FrameSize => ({ name, width_inches: 12, height_inches: 16, width_mm: 304.8, height_mm: 406.4, description: "mine" });

  it("are the built-ins followed by the catalogue's entries that do not share a built-in's name", () => {
    const list = withCatalogue(BUILTIN_FRAME_SIZES, [custom('5×7"'), custom('12×16"'), custom('4×6"')]);
    expect(list.map((entry) => entry.name)).toEqual(['4×6"', '5×7"', '8×10"', '8.5×11"', '11×14"', '16×20"', '12×16"']);
    expect(list[1].description).toBe("Popular portrait size");
  });

  it("leave out an entry under a reserved name, such as a frame stored as the paper view before that name was refused", () => {
    const list = withCatalogue(BUILTIN_FRAME_SIZES, [custom("Print Preview"), custom("print preview "), custom("Print Preview 2")], readsAsPaperView);
    expect(list.map((entry) => entry.name).slice(BUILTIN_FRAME_SIZES.length)).toEqual(["Print Preview 2"]);
  });

  it("names a frame's size in millimetres in its tooltip", () => {
    expect(frameTooltip(BUILTIN_FRAME_SIZES[0])).toBe("Standard photo size (101.6×152.4mm)");
  });
});

describe("the width a newly chosen board starts with", () => {
  const navy = BUILTIN_MAT_BOARDS[5];
  const own: MatBoard = { name: "Own", color: "#123456", thickness_mm: 2, available_widths: [0.5, 3] };
  it.each([
    ["Navy keeps 1.25", navy, 1.25, 1.25],
    ["a board without 1.25 takes its first width", own, 1.25, 0.5],
    ["a board with 3 keeps 3", own, 3, 3],
    ["none chosen yet (0) takes the first", navy, 0, 0.375],
    ["a board without widths has none", { ...own, available_widths: [] }, 1, null],
  ])("%s", (_, board, chosen, width) => {
    expect(matWidthForBoard(board, chosen)).toBe(width);
  });
});
