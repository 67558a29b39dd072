import { describe, expect, it } from "vitest";

import { clampToWindow } from "./dialogPosition";

const screen = { width: 1200, height: 800 };
const box = { width: 400, height: 300 };

describe("clampToWindow", () => {
  it.each([
    ["inside stays", { left: 100, top: 50 }, box, { left: 100, top: 50 }],
    ["half out to the left and top", { left: -200, top: -150 }, box, { left: 0, top: 0 }],
    ["half out to the right and bottom", { left: 1000, top: 650 }, box, { left: 800, top: 500 }],
    ["exactly at the far edges", { left: 800, top: 500 }, box, { left: 800, top: 500 }],
    ["a box larger than the window", { left: 300, top: -20 }, { width: 1500, height: 900 }, { left: 0, top: 0 }],
    ["wider only: left 0, top clamped", { left: 50, top: 700 }, { width: 1300, height: 300 }, { left: 0, top: 500 }],
  ])("%s", (_, position, size, expected) => {
    expect(clampToWindow(position, size, screen)).toEqual(expected);
  });
});
