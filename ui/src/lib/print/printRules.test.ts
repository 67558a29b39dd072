import { describe, expect, it } from "vitest";

import { DEFAULT_PRINT_SETTINGS } from "../settingsStorage";
import type { LibraryPhoto } from "../types";
import { customFieldText, paperForChoice, printButtonState, shownPaperChoice, withIccPath, withOrientation } from "./printRules";

describe("which paper size the paper is", () => {
  it.each([
    [101.6, 152.4, { choice: '4×6"' }],
    [152.4, 101.6, { choice: '4×6"' }],
    [215.9, 279.4, { choice: '8.5×11" (Letter)' }],
    [762, 508, { choice: '20×30"' }],
    [100, 150, { choice: "Custom", customTexts: { width: "100", height: "150" } }],
    [0, 150, { choice: null }],
    [0, 0, { choice: null }],
  ])("%f x %f mm", (width, height, shown) => {
    expect(shownPaperChoice(width, height)).toEqual(shown);
  });
});

describe("choosing a paper size", () => {
  const current = { width_mm: 152.4, height_mm: 101.6 };
  it("a listed size is taken upright whatever the paper was", () => {
    expect(paperForChoice('4×6"', current, { width: "", height: "" })).toMatchObject({ width_mm: 101.6, height_mm: 152.4 });
  });

  it.each([
    ["empty fields take the paper and are filled with it", { width: "", height: "" }, [152.4, 101.6], { width: "152.4", height: "101.6" }],
    ["typed fields are taken", { width: "300", height: "400" }, [300, 400], { width: "300", height: "400" }],
    ["one empty field takes the paper's side", { width: "300", height: "" }, [300, 101.6], { width: "300", height: "" }],
  ])("Custom: %s", (_, texts, [width, height], filled) => {
    expect(paperForChoice("Custom", current, texts)).toEqual({ width_mm: width, height_mm: height, texts: filled });
  });

  it("an unknown name changes nothing", () => {
    expect(paperForChoice("A4", current, { width: "", height: "" })).toBeNull();
  });
});

describe("typing in a custom field", () => {
  it.each([
    ["12a3", "123"],
    ["1000", "1000"],
    ["1", "1"],
    ["007", "7"],
    ["", ""],
    ["abc", ""],
    ["1001", null],
    ["0", null],
    ["00", null],
    ["-5", "5"],
    ["12.5", "125"],
  ])("%j shows %j (null: keeps what it had)", (typed, shown) => {
    expect(customFieldText(typed)).toBe(shown);
  });
});

describe("orientation", () => {
  const settings = { ...DEFAULT_PRINT_SETTINGS, paper_width_mm: 101.6, paper_height_mm: 152.4 };
  it.each([
    ["Landscape", 101.6, 152.4, 152.4, 101.6],
    ["Landscape", 152.4, 101.6, 152.4, 101.6],
    ["Portrait", 152.4, 101.6, 101.6, 152.4],
    ["Portrait", 101.6, 152.4, 101.6, 152.4],
  ] as const)("%s turns %f x %f into %f x %f", (orientation, width, height, newWidth, newHeight) => {
    expect(withOrientation({ ...settings, paper_width_mm: width, paper_height_mm: height }, orientation)).toMatchObject({
      orientation,
      paper_width_mm: newWidth,
      paper_height_mm: newHeight,
    });
  });
});

describe("the Print button", () => {
  const photo = { id: "p" } as LibraryPhoto;
  it.each([
    [null, "", false, false, "Please select a photo first"],
    [null, "Studio", true, false, "Please select a photo first"],
    [photo, "", true, false, "Please select a printer first"],
    [photo, "Studio", true, false, "Printing in progress..."],
    [photo, "Studio", false, true, "Print the selected photo"],
  ])("photo %o, printer %j, printing %s: enabled %s, %j", (selected, printer, printing, enabled, tooltip) => {
    expect(printButtonState(selected, printer, printing)).toEqual({ enabled, tooltip });
  });
});

describe("the profile path", () => {
  it("is set, or left out of the record when it is empty", () => {
    const withPath = withIccPath(DEFAULT_PRINT_SETTINGS, "/icc/printer.icc");
    expect(withPath.printer_icc_path).toBe("/icc/printer.icc");
    expect(Object.hasOwn(withIccPath(withPath, null), "printer_icc_path")).toBe(false);
    expect(Object.hasOwn(withIccPath(withPath, ""), "printer_icc_path")).toBe(false);
  });
});
