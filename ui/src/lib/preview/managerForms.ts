// The forms of the frame-size and mat-board managers: what they start with, how typed text becomes
// a value, when a form may be saved, and what is sent.
import type { FrameSizeCreateRequest, FrameSizeRecord, MatBoardCreateRequest, MatBoardRecord } from "../types";
import { STANDARD_MAT_WIDTHS } from "./catalogue";

const MM_PER_INCH = 25.4;
export const DEFAULT_THICKNESS_INCHES = 0.06;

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
export function typedNumber(text: string): number {
  const value = Number(text.trim());
  return text.trim() !== "" && Number.isFinite(value) ? value : 0;
}

// The typed thickness in inches; empty, 0 or not a number gives the default.
export function typedThickness(text: string): number {
  return typedNumber(text) || DEFAULT_THICKNESS_INCHES;
}

export function frameSizeRequest(form: FrameSizeForm): FrameSizeCreateRequest | { error: string } {
  const width_inches = typedNumber(form.widthText);
  const height_inches = typedNumber(form.heightText);
  if (!form.name.trim() || width_inches <= 0 || height_inches <= 0) return { error: "Please fill in all required fields with valid values" };
  return { name: form.name, width_inches, height_inches, description: form.description };
}

export function matBoardRequest(form: MatBoardForm): MatBoardCreateRequest | { error: string } {
  const thickness = typedThickness(form.thicknessText);
  if (!form.name.trim() || !form.color.trim() || form.available_widths.length === 0 || thickness <= 0) {
    return { error: "Please fill in all required fields" };
  }
  return { name: form.name, color: form.color, thickness_mm: thickness * MM_PER_INCH, available_widths: [...form.available_widths] };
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

// The widths with the typed one added in order, or null when it is not a new width above 0.
export function withAddedWidth(widths: readonly number[], text: string): number[] | null {
  const width = typedNumber(text);
  if (width <= 0 || widths.includes(width)) return null;
  return [...widths, width].sort((a, b) => a - b);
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
