import { describe, expect, it } from "vitest";

import { DEFAULT_PRINT_SETTINGS } from "../settingsStorage";
import { testPrintSettings } from "../../test/printSettings";
import type { LibraryPhoto } from "../types";
import {
  customFieldText,
  paperForChoice,
  photoFitRefusal,
  printButtonState,
  printRefusal,
  shownPaperChoice,
  withIccPath,
  withOrientation,
} from "./printRules";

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

  it("a refused print cannot be started and says why", () => {
    expect(printButtonState(photo, "Studio", false, "The photo does not fit")).toEqual({ enabled: false, tooltip: "The photo does not fit" });
    expect(printButtonState(photo, "Studio", true, "The photo does not fit")).toEqual({ enabled: false, tooltip: "Printing in progress..." });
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

describe("a photo the paper would cut off", () => {
  const letter = { paper_width_mm: 215.9, paper_height_mm: 279.4 };
  it.each([
    [
      "the 8×10 frame turned by a landscape photo, on Letter in Portrait",
      { ...letter, photo_width_mm: 254, photo_height_mm: 203.2 },
      'The photo (254 × 203.2 mm) does not fit on 8.5×11" (Letter) (215.9 × 279.4 mm) in Portrait: choose Landscape or a larger paper',
    ],
    [
      "an upright photo on Letter in Landscape",
      { paper_width_mm: 279.4, paper_height_mm: 215.9, orientation: "Landscape" as const, photo_width_mm: 203.2, photo_height_mm: 254 },
      'The photo (203.2 × 254 mm) does not fit on 8.5×11" (Letter) (279.4 × 215.9 mm) in Landscape: choose Portrait or a larger paper',
    ],
    [
      "a photo larger than the paper either way",
      { paper_width_mm: 101.6, paper_height_mm: 152.4, photo_width_mm: 203.2, photo_height_mm: 254 },
      'The photo (203.2 × 254 mm) does not fit on 4×6" (101.6 × 152.4 mm) in Portrait: choose a larger paper',
    ],
    [
      "a custom paper",
      { paper_width_mm: 100, paper_height_mm: 150, photo_width_mm: 120.04, photo_height_mm: 90 },
      "The photo (120 × 90 mm) does not fit on the 100 × 150 mm paper in Portrait: choose Landscape or a larger paper",
    ],
  ])("is refused: %s", (_, values, text) => {
    expect(photoFitRefusal(testPrintSettings(values))).toBe(text);
  });

  it.each([
    ["a photo of the paper's own size", { ...letter, photo_width_mm: 215.9, photo_height_mm: 279.4 }],
    ["a photo a hair over the paper (rounding)", { ...letter, photo_width_mm: 215.94, photo_height_mm: 279.4 }],
    ["the 8×10 frame upright", { ...letter, photo_width_mm: 203.2, photo_height_mm: 254 }],
    ["no photo size (the paper is printed whole)", { ...letter }],
  ])("lets %s print", (_, values) => {
    expect(photoFitRefusal(testPrintSettings(values))).toBeNull();
  });

  it("a mat that hides the photo is named before the fit", () => {
    const frame = { name: '4×6"', width_inches: 4, height_inches: 6, width_mm: 101.6, height_mm: 152.4, description: "" };
    const board = { name: "Cream", color: "#f5f5dc", thickness_mm: 1.5, available_widths: [50] };
    const settings = testPrintSettings({ ...letter, photo_width_mm: 1000, photo_height_mm: 1000 });
    expect(printRefusal(settings, { frameSize: frame, matBoard: board, matWidth: 50 })).toBe('A 50" mat leaves no photo window in the 4×6" frame: on this frame the mat must be narrower than 2"');
    expect(printRefusal(settings, { frameSize: frame, matBoard: null, matWidth: 50 })).toMatch(/^The photo \(1000 × 1000 mm\) does not fit/);
    expect(printRefusal(testPrintSettings(letter), { frameSize: frame, matBoard: board, matWidth: 1 })).toBeNull();
  });
});
