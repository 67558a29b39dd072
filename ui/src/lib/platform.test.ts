import { describe, expect, it } from "vitest";

import { drawsOwnTitleBar, getOS, isWindows } from "./platform";

describe("getOS", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "linux"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "unknown"],
    ["", "unknown"],
    [undefined, "unknown"],
  ])("%s is %s", (agent, os) => {
    expect(getOS(agent)).toBe(os);
    expect(isWindows(agent)).toBe(os === "windows");
  });
});

describe("drawsOwnTitleBar", () => {
  it.each([
    ["linux", true],
    ["windows", true],
    [undefined, true],
    ["macos", false],
  ])("native platform %s draws the bar: %s", (platform, drawn) => {
    expect(drawsOwnTitleBar(platform)).toBe(drawn);
  });
});
