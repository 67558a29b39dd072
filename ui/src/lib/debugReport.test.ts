import { describe, expect, it } from "vitest";

import { parseDebugReport } from "./debugReport";

describe("parseDebugReport", () => {
  it("splits each line at its first separator and keeps colons in values", () => {
    const report = "App Data Dir: /home/a: b/com.velmora.app\nApp Data Dir exists: true\nOS: linux\n";
    expect(parseDebugReport(report)).toEqual([
      { label: "App Data Dir", value: "/home/a: b/com.velmora.app" },
      { label: "App Data Dir exists", value: "true" },
      { label: "OS", value: "linux" },
    ]);
  });

  it("keeps a line without a separator as a label", () => {
    expect(parseDebugReport("odd line\n")).toEqual([{ label: "odd line", value: "" }]);
  });
});
