import { describe, expect, it } from "vitest";

import type { MatBoardRecord } from "../types";
import {
  emptyFrameSizeForm,
  emptyMatBoardForm,
  frameSizeRequest,
  matBoardFormOf,
  matBoardRequest,
  thicknessInchesText,
  typedThickness,
  withAddedWidth,
} from "./managerForms";

describe("frame-size form", () => {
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
    ["a negative thickness", { name: "Mine", thicknessText: "-0.1" }],
  ])("is refused with %s", (_, fields) => {
    expect(matBoardRequest({ ...emptyMatBoardForm(), ...fields })).toEqual({ error: "Please fill in all required fields" });
  });

  it.each([
    ["", 0.06],
    ["0", 0.06],
    ["abc", 0.06],
    ["0.125", 0.125],
  ])("the thickness typed as %j is %f inches", (text, inches) => {
    expect(typedThickness(text)).toBe(inches);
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
    ["zero is ignored", "0", null],
    ["a negative width is ignored", "-1", null],
    ["text is ignored", "wide", null],
    ["3 goes last", "3", [0.375, 0.5, 0.75, 1, 1.25, 1.5, 2, 3]],
  ])("adding a width: %s", (_, text, widths) => {
    expect(withAddedWidth(emptyMatBoardForm().available_widths, text)).toEqual(widths);
  });
});
