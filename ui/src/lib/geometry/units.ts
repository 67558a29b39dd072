// Branded numbers for the canvas's two coordinate spaces, so that a length in millimetres is never
// drawn as if it were stage pixels (or the other way round) without saying so.

declare const unit: unique symbol;
export type Millimetres = number & { readonly [unit]: "mm" };
export type StagePixels = number & { readonly [unit]: "stage px" };
// Stage pixels per millimetre.
export type Scale = number & { readonly [unit]: "px/mm" };

export const mm = (value: number) => value as Millimetres;
export const px = (value: number) => value as StagePixels;
export const scaleOf = (value: number) => value as Scale;

export const MM_PER_INCH = 25.4;
// "100%": the canvas shows 3.78 stage pixels for every millimetre.
export const BASE_SCALE = scaleOf(3.78);

export const inchesToMm = (inches: number): Millimetres => mm(inches * MM_PER_INCH);
export const toStage = (length: Millimetres, scale: Scale): StagePixels => px(length * scale);
export const toMillimetres = (length: StagePixels, scale: Scale): Millimetres => mm(length / scale);

export interface Size<T extends number> {
  width: T;
  height: T;
}

export interface Rect<T extends number> extends Size<T> {
  x: T;
  y: T;
}

export const isPositive = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value > 0;
export const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);
