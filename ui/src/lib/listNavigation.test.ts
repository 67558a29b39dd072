import { describe, expect, it } from "vitest";

import { moveHighlight, type Direction } from "./listNavigation";

describe("moveHighlight", () => {
  it.each<[number, number, Direction, number]>([
    [-1, 3, "next", 0],
    [-1, 3, "previous", 2],
    [0, 3, "next", 1],
    [2, 3, "next", 0],
    [0, 3, "previous", 2],
    [1, 3, "previous", 0],
    [-1, 0, "next", -1],
    [5, 3, "next", 0],
  ])("from %i of %i, %s: %i", (current, count, direction, expected) => {
    expect(moveHighlight(current, count, direction)).toBe(expected);
  });
});
