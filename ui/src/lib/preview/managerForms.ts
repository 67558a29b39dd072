// The forms of the frame-size and mat-board managers: what they start with, how typed text becomes
// a value, when a form may be saved, and what is sent.
import { MM_PER_INCH } from "../geometry/units";
import type { FrameSizeCreateRequest, FrameSizeRecord, MatBoardCreateRequest, MatBoardRecord } from "../types";
import { STANDARD_MAT_WIDTHS, fractionText } from "./catalogue";
import { readsAsPaperView } from "./reservedNames";

const DEFAULT_THICKNESS_INCHES = 0.06;

// What the catalogue keeps; the native commands hold the same limits.
const FRAME_SIDE_INCHES = { min: 1, max: 100 } as const;
const MAT_WIDTH_INCHES = { min: 0.125, max: 6 } as const;
const COLOUR_FORM = /^#[0-9a-f]{6}$/i;

type Refusal = { error: string };

// Numbers are kept as the typed text, so that a half-typed value ("0.", "1.2") stays as typed.
export interface FrameSizeForm {
  name: string;
  description: string;
  widthText: string;
  heightText: string;
}

export interface MatBoardForm {
  name: string;
  color: string;
  thicknessText: string;
  available_widths: number[];
  widthToAdd: string;
}

export const emptyFrameSizeForm = (): FrameSizeForm => ({ name: "", description: "", widthText: "", heightText: "" });

export const emptyMatBoardForm = (): MatBoardForm => ({
  name: "",
  color: "#ffffff",
  thicknessText: String(DEFAULT_THICKNESS_INCHES),
  available_widths: [...STANDARD_MAT_WIDTHS],
  widthToAdd: "",
});

// The typed number, 0 when the text is not one.
function typedNumber(text: string): number {
  const value = Number(text.trim());
  return text.trim() !== "" && Number.isFinite(value) ? value : 0;
}

// What a frame side's field holds once typed: nothing while the value is 0 (a typed "0" or "00"),
// the text as typed otherwise, so that a half-typed decimal ("0.", "0.0") can still become 0.5.
export function frameSideText(typed: string): string {
  return typedNumber(typed) === 0 && !typed.includes(".") ? "" : typed;
}

// The typed thickness in inches; an empty field stands for the default. A typed 0 stays 0, so
// that it is refused rather than quietly replaced.
export function typedThickness(text: string): number {
  if (text.trim() === "") return DEFAULT_THICKNESS_INCHES;
  const value = Number(text.trim());
  return Number.isFinite(value) ? value : Number.NaN;
}

const millimetres = (inches: number) => `${Math.round(inches * MM_PER_INCH * 10) / 10} mm`;

function frameSideRefusal(side: string, inches: number): Refusal | null {
  const { min, max } = FRAME_SIDE_INCHES;
  if (inches >= min && inches <= max) return null;
  return {
    error: `The ${side} of ${inches}" is out of range: a frame side must be from ${min}" to ${max}" (${millimetres(min)} to ${millimetres(max)})`,
  };
}

// A mat width the form may hold, or why not.
function matWidthRefusal(inches: number): Refusal | null {
  const { min, max } = MAT_WIDTH_INCHES;
  if (Number.isFinite(inches) && inches >= min && inches <= max) return null;
  return { error: `A mat width of ${inches}" is out of range: a mat width must be from ${fractionText(min)}" to ${fractionText(max)}"` };
}

export function frameSizeRequest(form: FrameSizeForm): FrameSizeCreateRequest | Refusal {
  const width_inches = typedNumber(form.widthText);
  const height_inches = typedNumber(form.heightText);
  if (!form.name.trim() || width_inches <= 0 || height_inches <= 0) return { error: "Please fill in all required fields with valid values" };
  if (readsAsPaperView(form.name)) return { error: `The name "${form.name.trim()}" is taken by the Print tab's view of the paper: give this frame size another name` };
  const refusal = frameSideRefusal("width", width_inches) ?? frameSideRefusal("height", height_inches);
  if (refusal) return refusal;
  return { name: form.name, width_inches, height_inches, description: form.description };
}

export function matBoardRequest(form: MatBoardForm): MatBoardCreateRequest | Refusal {
  if (!form.name.trim() || !form.color.trim() || form.available_widths.length === 0) return { error: "Please fill in all required fields" };
  const color = form.color.trim();
  if (!COLOUR_FORM.test(color)) return { error: `The colour "${color}" is not a colour: write it as # and six hexadecimal digits (#rrggbb), for example #f5f5dc` };
  const thickness = typedThickness(form.thicknessText);
  if (!(thickness > 0)) return { error: `The thickness must be above 0 inches (${form.thicknessText.trim()} was typed)` };
  const refusal = form.available_widths.map(matWidthRefusal).find((found) => found !== null);
  if (refusal) return refusal;
  return { name: form.name, color, thickness_mm: thickness * MM_PER_INCH, available_widths: [...form.available_widths] };
}

export function frameSizeFormOf(record: FrameSizeRecord): FrameSizeForm {
  return { name: record.name, description: record.description, widthText: String(record.width_inches), heightText: String(record.height_inches) };
}

export function matBoardFormOf(record: MatBoardRecord): MatBoardForm {
  return {
    name: record.name,
    color: record.color,
    thicknessText: String(record.thickness_mm / MM_PER_INCH),
    available_widths: [...record.available_widths],
    widthToAdd: "",
  };
}

// The widths with the typed one added in order; null (nothing changes) when the text is not a
// number or the width is there already; a refusal when the width is out of range.
export function withAddedWidth(widths: readonly number[], text: string): number[] | Refusal | null {
  const trimmed = text.trim();
  const width = Number(trimmed);
  if (trimmed === "" || !Number.isFinite(width) || widths.includes(width)) return null;
  return matWidthRefusal(width) ?? [...widths, width].sort((a, b) => a - b);
}

export function thicknessInchesText(thickness_mm: number): string {
  return `${(thickness_mm / MM_PER_INCH).toFixed(3)}"`;
}

export function frameSizeLine(record: FrameSizeRecord): string {
  return `${record.width_inches}" × ${record.height_inches}" (${record.width_mm.toFixed(1)}mm × ${record.height_mm.toFixed(1)}mm)`;
}

export function widthsLine(widths: readonly number[]): string {
  return widths.map((width) => `${width}"`).join(", ");
}
