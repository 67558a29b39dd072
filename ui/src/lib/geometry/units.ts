// The page's one vocabulary of lengths. Millimetres, the canvas stage's pixels and the printed
// page's pixels are brands of their own, so that a length in one is never used as another without
// a conversion that says so. A photo's own pixels (as decoded) are plain numbers.

declare const unit: unique symbol;
export type Millimetres = number & { readonly [unit]: "mm" };
export type StagePixels = number & { readonly [unit]: "stage px" };
// The printed page's pixels, at the printer's resolution.
export type PagePixels = number & { readonly [unit]: "page px" };
// Stage pixels per millimetre.
export type Scale = number & { readonly [unit]: "px/mm" };

export const mm = (value: number) => value as Millimetres;
export const px = (value: number) => value as StagePixels;
export const pagePx = (value: number) => value as PagePixels;
export const scaleOf = (value: number) => value as Scale;

export const MM_PER_INCH = 25.4;
// "100%": the canvas shows 3.78 stage pixels for every millimetre.
export const BASE_SCALE = scaleOf(3.78);

// The red of the frame's corner marks, on the page and on the canvas alike.
export const MARK_RGB: readonly [number, number, number] = [255, 0, 0];
export const MARK_COLOUR = `#${MARK_RGB.map((channel) => channel.toString(16).padStart(2, "0")).join("")}`;

export interface Size<T extends number> {
  width: T;
  height: T;
}

export interface Point<T extends number> {
  x: T;
  y: T;
}

export interface Rect<T extends number> extends Size<T>, Point<T> {}

// Sizes and rectangles on the printed page.
export type PixelSize = Size<PagePixels>;
export type PixelRect = Rect<PagePixels>;
// Rectangles on the canvas stage.
export type StageRect = Rect<StagePixels>;

// A rectangle whose sides were worked out from lengths of one unit, in that unit: sums and
// differences of lengths keep their unit.
export const rectIn = <T extends number>(x: number, y: number, width: number, height: number) => ({ x, y, width, height }) as Rect<T>;

export const isPositive = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value > 0;
export const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);
// round(v) with halves upward (the image library's own rounding sends them to even).
export const roundHalfUp = (value: number): number => Math.floor(value + 0.5);

export const inchesToMm = (inches: number): Millimetres => mm(inches * MM_PER_INCH);
export const toStage = (length: Millimetres, scale: Scale): StagePixels => px(length * scale);
export const toMillimetres = (length: StagePixels, scale: Scale): Millimetres => mm(length / scale);
// Millimetres on the page at a resolution in dots per inch, on whole pixels.
export const mmToPixels = (length: number, dpi: number): PagePixels => pagePx(roundHalfUp((length / MM_PER_INCH) * dpi));
