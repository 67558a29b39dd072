import { describe, expect, it } from "vitest";

import { visibleRows } from "./gridWindow";

describe("visibleRows", () => {
  it.each([
    ["the top of a long grid", 0, 600, 100, 112, 500, { first: 0, end: 8 }],
    ["scrolled to row 20", 100 + 20 * 112, 600, 100, 112, 500, { first: 17, end: 29 }],
    ["the bottom", 100 + 495 * 112, 600, 100, 112, 500, { first: 492, end: 500 }],
    ["a short grid", 0, 600, 100, 112, 2, { first: 0, end: 2 }],
    ["the grid below the view: its first rows wait in reserve", 0, 600, 900, 112, 50, { first: 0, end: 1 }],
    ["nothing laid out yet", 0, 0, 0, 0, 40, { first: 0, end: 40 }],
    ["no rows", 0, 600, 0, 112, 0, { first: 0, end: 0 }],
  ])("%s", (_, scrollTop, viewHeight, top, rowHeight, rows, window) => {
    expect(visibleRows(scrollTop, viewHeight, top, rowHeight, rows)).toEqual(window);
  });
});
