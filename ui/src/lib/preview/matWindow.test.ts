import { describe, expect, it } from "vitest";

import { BUILTIN_FRAME_SIZES, BUILTIN_MAT_BOARDS } from "./catalogue";
import { matWindowRefusal } from "./matWindow";

const frameNamed = (name: string) => BUILTIN_FRAME_SIZES.find((frame) => frame.name === name)!;
const cream = BUILTIN_MAT_BOARDS[1];
const custom = { name: '12.3×20"', width_inches: 12.3, height_inches: 20, width_mm: 312.42, height_mm: 508, description: "" };

describe("the mat's window in a frame", () => {
  it.each([
    ['a 50" mat on 4×6"', frameNamed('4×6"'), cream, 50, 'A 50" mat leaves no photo window in the 4×6" frame: on this frame the mat must be narrower than 2"'],
    ['a mat of exactly half the 4×6" frame', frameNamed('4×6"'), cream, 2, 'A 2" mat leaves no photo window in the 4×6" frame: on this frame the mat must be narrower than 2"'],
    ['a 3" mat on 5×7"', frameNamed('5×7"'), cream, 3, 'A 3" mat leaves no photo window in the 5×7" frame: on this frame the mat must be narrower than 2 1/2"'],
    ["an odd frame", custom, cream, 6.5, 'A 6 1/2" mat leaves no photo window in the 12.3×20" frame: on this frame the mat must be narrower than 6.150"'],
  ])("refuses %s and says how wide it may be", (_, frame, board, width, text) => {
    expect(matWindowRefusal({ frameSize: frame, matBoard: board, matWidth: width })).toBe(text);
  });

  it.each([
    ['a 2" mat on 8×10"', frameNamed('8×10"'), cream, 2],
    ['just under half of 4×6"', frameNamed('4×6"'), cream, 1.999],
    ["no board, whatever the width", frameNamed('4×6"'), null, 50],
    ["a width of 0", frameNamed('4×6"'), cream, 0],
  ])("lets %s be", (_, frame, board, width) => {
    expect(matWindowRefusal({ frameSize: frame, matBoard: board, matWidth: width })).toBeNull();
  });
});
