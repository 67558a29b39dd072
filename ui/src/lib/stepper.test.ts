import { describe, expect, it } from "vitest";

import { stepValue } from "./stepper";

describe("stepValue", () => {
  it.each<[string, string, 1 | -1, string | number | undefined, string | undefined, string | undefined, string | null]>([
    ["empty below min ignores up", "", 1, undefined, "50", "1000", null],
    ["at max ignores up", "1000", 1, undefined, "50", "1000", null],
    ["at max steps down", "1000", -1, undefined, "50", "1000", "999"],
    ["at min ignores down", "50", -1, "1", "50", "1000", null],
    ["no bounds", "7", 1, undefined, undefined, undefined, "8"],
    ["not a number counts as 0", "abc", 1, undefined, undefined, undefined, "1"],
    ["a step that is not a number is 1", "3", -1, "fast", undefined, undefined, "2"],
    ["a fractional step is not rounded", "0.2", 1, "0.1", undefined, undefined, "0.30000000000000004"],
    ["numeric bounds", "9", 1, 2, undefined, undefined, "11"],
  ])("%s", (_, current, direction, step, min, max, expected) => {
    expect(stepValue(current, direction, step, min, max)).toBe(expected);
  });
});
