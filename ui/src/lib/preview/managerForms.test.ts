import { describe, expect, it } from "vitest";

import type { MatBoardRecord } from "../types";
import {
  emptyFrameSizeForm,
  emptyMatBoardForm,
  frameSideText,
  frameSizeRequest,
  matBoardFormOf,
  matBoardRequest,
  thicknessInchesText,
  typedThickness,
  withAddedWidth,
} from "./managerForms";

describe("frame-size form", () => {
  it.each([
    ["0", ""],
    ["00", ""],
    [" 0 ", ""],
    ["0.", "0."],
    ["0.0", "0.0"],
    ["0.5", "0.5"],
    ["10", "10"],
    ["", ""],
  ])("a side typed as %j shows %j", (typed, shown) => {
    expect(frameSideText(typed)).toBe(shown);
  });

  it.each([
    ["no name", { widthText: "12", heightText: "16" }],
    ["a width of 0", { name: "Mine", widthText: "0", heightText: "16" }],
    ["no height", { name: "Mine", widthText: "12" }],
    ["a negative height", { name: "Mine", widthText: "12", heightText: "-1" }],
    ["a width that is no number", { name: "Mine", widthText: "abc", heightText: "16" }],
    ["a blank name", { name: "   ", widthText: "12", heightText: "16" }],
  ])("is refused with %s", (_, fields) => {
    expect(frameSizeRequest({ ...emptyFrameSizeForm(), ...fields })).toEqual({ error: "Please fill in all required fields with valid values" });
  });

  it.each([
    ["a huge width", { widthText: "99999", heightText: "16" }, 'The width of 99999" is out of range: a frame side must be from 1" to 100" (25.4 mm to 2540 mm)'],
    ["a huge height", { widthText: "12", heightText: "100.5" }, 'The height of 100.5" is out of range: a frame side must be from 1" to 100" (25.4 mm to 2540 mm)'],
    ["a tiny width", { widthText: "0.5", heightText: "16" }, 'The width of 0.5" is out of range: a frame side must be from 1" to 100" (25.4 mm to 2540 mm)'],
  ])("refuses %s with the allowed range", (_, fields, error) => {
    expect(frameSizeRequest({ ...emptyFrameSizeForm(), name: "Mine", ...fields })).toEqual({ error });
  });

  it.each(["Print Preview", "print preview", "  PRINT PREVIEW "])("refuses the name %j of the Print tab's paper view", (name) => {
    expect(frameSizeRequest({ ...emptyFrameSizeForm(), name, widthText: "8", heightText: "10" })).toEqual({
      error: `The name "${name.trim()}" is taken by the Print tab's view of the paper: give this frame size another name`,
    });
  });

  it.each(["Print Preview 2", "My Print Preview", "Print  Preview"])("keeps the name %j, which only resembles it", (name) => {
    expect(frameSizeRequest({ ...emptyFrameSizeForm(), name, widthText: "8", heightText: "10" })).toMatchObject({ name });
  });

  it("takes the limits themselves", () => {
    expect(frameSizeRequest({ ...emptyFrameSizeForm(), name: "Mine", widthText: "1", heightText: "100" })).toMatchObject({ width_inches: 1, height_inches: 100 });
  });

  it("sends the typed numbers", () => {
    expect(frameSizeRequest({ name: '12×16"', description: "Big", widthText: "12", heightText: "16.5" })).toEqual({
      name: '12×16"',
      width_inches: 12,
      height_inches: 16.5,
      description: "Big",
    });
  });
});

describe("mat-board form", () => {
  it("starts white, 0.06 inches thick, with the seven standard widths, and sends millimetres", () => {
    const request = matBoardRequest({ ...emptyMatBoardForm(), name: "Mine" });
    expect(request).toEqual({ name: "Mine", color: "#ffffff", thickness_mm: expect.closeTo(1.524, 9), available_widths: [0.375, 0.5, 0.75, 1, 1.25, 1.5, 2] });
  });

  it.each([
    ["no name", { name: "" }],
    ["an empty colour", { name: "Mine", color: "" }],
    ["no widths", { name: "Mine", available_widths: [] }],
  ])("is refused with %s", (_, fields) => {
    expect(matBoardRequest({ ...emptyMatBoardForm(), ...fields })).toEqual({ error: "Please fill in all required fields" });
  });

  it.each([
    ["", 0.06],
    ["0", 0],
    ["abc", Number.NaN],
    ["0.125", 0.125],
  ])("the thickness typed as %j is %f inches", (text, inches) => {
    expect(typedThickness(text)).toBe(inches);
  });

  // Each refusal names what is wrong and what is allowed; nothing of it reaches the catalogue.
  it.each([
    ["a colour name", { color: "red" }, 'The colour "red" is not a colour: write it as # and six hexadecimal digits (#rrggbb), for example #f5f5dc'],
    ["five digits", { color: "#12345" }, 'The colour "#12345" is not a colour: write it as # and six hexadecimal digits (#rrggbb), for example #f5f5dc'],
    ["no digits", { color: "zzz###" }, 'The colour "zzz###" is not a colour: write it as # and six hexadecimal digits (#rrggbb), for example #f5f5dc'],
    ["three digits", { color: "#fff" }, 'The colour "#fff" is not a colour: write it as # and six hexadecimal digits (#rrggbb), for example #f5f5dc'],
    ["a thickness of 0", { thicknessText: "0" }, "The thickness must be above 0 inches (0 was typed)"],
    ["a negative thickness", { thicknessText: "-1" }, "The thickness must be above 0 inches (-1 was typed)"],
    ["a width of 0.1", { available_widths: [0.1, 1] }, 'A mat width of 0.1" is out of range: a mat width must be from 1/8" to 6"'],
    ["a width of 50", { available_widths: [1, 50] }, 'A mat width of 50" is out of range: a mat width must be from 1/8" to 6"'],
  ])("refuses %s with its reason", (_, fields, error) => {
    expect(matBoardRequest({ ...emptyMatBoardForm(), name: "Mine", ...fields })).toEqual({ error });
  });

  it.each([
    ["upper-case digits", "#A0B1C2", "#A0B1C2"],
    ["blanks around", " #f5f5dc ", "#f5f5dc"],
  ])("takes a colour with %s", (_, color, sent) => {
    expect(matBoardRequest({ ...emptyMatBoardForm(), name: "Mine", color })).toMatchObject({ color: sent });
  });

  it.each(["Print Preview", "print preview", "  PRINT PREVIEW "])("refuses the name %j of the Print tab's paper view", (name) => {
    expect(frameSizeRequest({ ...emptyFrameSizeForm(), name, widthText: "8", heightText: "10" })).toEqual({
      error: `The name "${name.trim()}" is taken by the Print tab's view of the paper: give this frame size another name`,
    });
  });

  it.each(["Print Preview 2", "My Print Preview", "Print  Preview"])("keeps the name %j, which only resembles it", (name) => {
    expect(frameSizeRequest({ ...emptyFrameSizeForm(), name, widthText: "8", heightText: "10" })).toMatchObject({ name });
  });

  it("takes the limits themselves", () => {
    expect(matBoardRequest({ ...emptyMatBoardForm(), name: "Mine", available_widths: [0.125, 6], thicknessText: "0.001" })).toMatchObject({
      available_widths: [0.125, 6],
    });
  });

  it("shows a stored thickness in inches, and edits it unrounded", () => {
    const record: MatBoardRecord = { id: "m", name: "M", color: "#000000", thickness_mm: 1.5, available_widths: [1, 2], created_at: "", is_custom: true };
    expect(thicknessInchesText(1.5)).toBe('0.059"');
    const form = matBoardFormOf(record);
    expect(typedThickness(form.thicknessText)).toBeCloseTo(1.5 / 25.4, 12);
    form.available_widths.push(3);
    expect(record.available_widths).toEqual([1, 2]);
  });

  it.each([
    ["0.25 goes first", "0.25", [0.25, 0.375, 0.5, 0.75, 1, 1.25, 1.5, 2]],
    ["a width already there is kept once", "0.5", null],
    ["text is ignored", "wide", null],
    ["nothing typed is ignored", "", null],
    ["3 goes last", "3", [0.375, 0.5, 0.75, 1, 1.25, 1.5, 2, 3]],
    ["6 is the widest", "6", [0.375, 0.5, 0.75, 1, 1.25, 1.5, 2, 6]],
    ["zero is refused", "0", { error: 'A mat width of 0" is out of range: a mat width must be from 1/8" to 6"' }],
    ["a negative width is refused", "-1", { error: 'A mat width of -1" is out of range: a mat width must be from 1/8" to 6"' }],
    ["0.1 is refused", "0.1", { error: 'A mat width of 0.1" is out of range: a mat width must be from 1/8" to 6"' }],
    ["50 is refused", "50", { error: 'A mat width of 50" is out of range: a mat width must be from 1/8" to 6"' }],
  ])("adding a width: %s", (_, text, widths) => {
    expect(withAddedWidth(emptyMatBoardForm().available_widths, text)).toEqual(widths);
  });
});
