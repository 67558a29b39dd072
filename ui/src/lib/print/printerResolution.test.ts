import { describe, expect, it } from "vitest";

import { ResolutionQueries, resolutionFromAnswer } from "./printerResolution";

describe("asking a printer for its resolution", () => {
  it("asks each printer once within 500 ms, and an empty name never", () => {
    const queries = new ResolutionQueries();
    expect(queries.claim("", 0)).toBe(false);
    expect(queries.claim("Studio", 1000)).toBe(true);
    expect(queries.claim("Studio", 1499)).toBe(false);
    expect(queries.claim("Studio", 1500)).toBe(true);
    expect(queries.claim("Draft", 1600)).toBe(true);
    // Another printer asked meanwhile: the first one is asked again at once.
    expect(queries.claim("Studio", 1700)).toBe(true);
  });

  it.each([
    [[600, 1200], [600, 1200]],
    [[300], null],
    [[300, 300, 300], null],
    [["600", 600], null],
    [[Number.NaN, 600], null],
    [null, null],
    [{ x: 1, y: 2 }, null],
  ])("the answer %j gives %j", (answer, resolution) => {
    expect(resolutionFromAnswer(answer)).toEqual(resolution);
  });
});
