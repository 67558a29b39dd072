// The frame sizes and mat boards the Preview tab offers: the built-in ones the page carries itself,
// then the operator's own from the catalogues, and the rules for drawing and choosing them.
import { DEFAULT_FRAME_SIZE } from "../settingsStorage";
import type { FrameSize, FrameSizeRecord, MatBoard, MatBoardRecord } from "../types";

export const STANDARD_MAT_WIDTHS = [0.375, 0.5, 0.75, 1, 1.25, 1.5, 2];

const frame = (name: string, width_inches: number, height_inches: number, width_mm: number, height_mm: number, description: string): FrameSize => ({
  name,
  width_inches,
  height_inches,
  width_mm,
  height_mm,
  description,
});

export const BUILTIN_FRAME_SIZES: readonly FrameSize[] = [
  frame('4×6"', 4, 6, 101.6, 152.4, "Standard photo size"),
  frame('5×7"', 5, 7, 127, 177.8, "Popular portrait size"),
  DEFAULT_FRAME_SIZE,
  frame('8.5×11"', 8.5, 11, 215.9, 279.4, "Letter size"),
  frame('11×14"', 11, 14, 279.4, 355.6, "Large frame"),
  frame('16×20"', 16, 20, 406.4, 508, "Extra large frame"),
];

const board = (name: string, color: string): MatBoard => ({ name, color, thickness_mm: 1.5, available_widths: [...STANDARD_MAT_WIDTHS] });

export const BUILTIN_MAT_BOARDS: readonly MatBoard[] = [
  board("White", "#ffffff"),
  board("Cream", "#f5f5dc"),
  board("Black", "#2c2c2c"),
  board("Gray", "#808080"),
  board("Beige", "#f5deb3"),
  board("Navy", "#000080"),
];

export function toFrameSize({ name, width_inches, height_inches, width_mm, height_mm, description }: FrameSizeRecord): FrameSize {
  return { name, width_inches, height_inches, width_mm, height_mm, description };
}

export function toMatBoard({ name, color, thickness_mm, available_widths }: MatBoardRecord): MatBoard {
  return { name, color, thickness_mm, available_widths: [...available_widths] };
}

// The built-ins in their order, then the catalogue's entries whose names are not a built-in's and
// not `reserved` (a frame stored under the paper view's name before it was refused).
export function withCatalogue<T extends { name: string }>(builtIns: readonly T[], entries: readonly T[], reserved: (name: string) => boolean = () => false): T[] {
  const builtInNames = new Set(builtIns.map((entry) => entry.name));
  return [...builtIns, ...entries.filter((entry) => !builtInNames.has(entry.name) && !reserved(entry.name))];
}

export function frameTooltip(frameSize: FrameSize): string {
  return `${frameSize.description} (${frameSize.width_mm}×${frameSize.height_mm}mm)`;
}

const FRACTIONS: readonly [number, string][] = [
  [1 / 8, "1/8"],
  [1 / 4, "1/4"],
  [3 / 8, "3/8"],
  [1 / 2, "1/2"],
  [5 / 8, "5/8"],
  [3 / 4, "3/4"],
  [7 / 8, "7/8"],
];

// A mat width as a carpenter writes it: 2, 3/8, 1 1/4; other values with three decimals.
export function fractionText(value: number): string {
  const whole = Math.trunc(value);
  const rest = value - whole;
  if (rest === 0) return String(whole);
  const match = FRACTIONS.find(([fraction]) => Math.abs(rest - fraction) < 0.001);
  if (match) return whole > 0 ? `${whole} ${match[1]}` : match[1];
  return value.toFixed(3);
}

interface FrameDrawing {
  viewBox: { width: number; height: number };
  outline: Rect;
  inner: Rect;
  fill: Rect;
  line: string;
  fillColour: string;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

const VIEW_WIDTH = 16.8;
const VIEW_HEIGHT = 20;

function inset(outline: Rect, by: number, radius: number): Rect {
  return {
    x: outline.x + by,
    y: outline.y + by,
    width: Math.max(1, outline.width - 2 * by),
    height: Math.max(1, outline.height - 2 * by),
    radius,
  };
}

// The small drawing of a frame on its tile, scaled against a 16 x 20 inch reference.
export function frameDrawing(widthInches: number | undefined, heightInches: number | undefined, selected: boolean): FrameDrawing {
  const w = Math.max(0.1, widthInches || 1);
  const h = Math.max(0.1, heightInches || 1);
  const p = Math.max(0.1, Math.min(w / 16, h / 20));
  const width = Math.max(8, 12.8 * p);
  const height = Math.max(8, 16 * p);
  const r = Math.max(1, 2 * p);
  const outline: Rect = { x: (VIEW_WIDTH - width) / 2, y: (VIEW_HEIGHT - height) / 2, width, height, radius: r };
  return {
    viewBox: { width: VIEW_WIDTH, height: VIEW_HEIGHT },
    outline,
    inner: inset(outline, 3.5, Math.max(0.5, 0.6 * r)),
    fill: inset(outline, 1.5, 0.8 * r),
    line: selected ? "#007aff" : "#d1d1d6",
    fillColour: selected ? "#f0f8ff" : "#f5f5f7",
  };
}

// The width a newly chosen board starts with: the chosen width when the board offers it, else
// the board's first.
export function matWidthForBoard(board: MatBoard, chosenWidth: number): number | null {
  return board.available_widths.includes(chosenWidth) ? chosenWidth : (board.available_widths[0] ?? null);
}
