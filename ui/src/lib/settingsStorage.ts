// The operator's choices kept in the web view's local storage between runs: the print settings, the
// frame size, the mat board and the mat width, each as the JSON text of its value. Storage is
// outside input: a value that cannot be read, is not JSON or has the wrong shape is reported on the
// console and counts as not stored, so the page starts with its defaults.
import { readsAsPaperView } from "./preview/reservedNames";
import type { FrameSize, MatBoard, PrintSettings } from "./types";

export const STORAGE_KEYS = {
  PRINT_SETTINGS: "kavrel_settings",
  FRAME_SIZE: "kavrel_frame_size",
  MAT_BOARD: "kavrel_mat_board",
  MAT_WIDTH: "kavrel_mat_width",
} as const;

export const DEFAULT_PRINT_SETTINGS: PrintSettings = {
  printer_name: "",
  paper_width_mm: 215.9,
  paper_height_mm: 279.4,
  photo_width_mm: 127,
  photo_height_mm: 177.8,
  border_mm: 25.4,
  color_mode: "RGB",
  orientation: "Portrait",
  fit_mode: "Fill",
  brightness: 0,
  contrast: 0,
  saturation: 0,
  dpi: 300,
};

export const DEFAULT_FRAME_SIZE: FrameSize = {
  name: '8×10"',
  width_inches: 8,
  height_inches: 10,
  width_mm: 203.2,
  height_mm: 254,
  description: "Large portrait",
};

export const DEFAULT_MAT_BOARD: MatBoard = {
  name: "Cream",
  color: "#f5f5dc",
  thickness_mm: 1.5,
  available_widths: [0.375, 0.5, 0.75, 1, 1.25, 1.5, 2],
};

class ShapeError extends Error {}

type Json = unknown;

const isRecord = (value: Json): value is Record<string, Json> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isFiniteNumber = (value: Json): value is number => typeof value === "number" && Number.isFinite(value);
const isText = (value: Json): value is string => typeof value === "string";

// The fit mode, orientation and colour mode are read as any text: the composer refuses a fit mode it
// does not know with its own words when it prints, and an orientation other than "Landscape" counts
// as portrait.
const PRINT_SETTING_KINDS: Record<keyof PrintSettings, (value: Json) => boolean> = {
  printer_name: isText,
  paper_width_mm: isFiniteNumber,
  paper_height_mm: isFiniteNumber,
  photo_width_mm: isFiniteNumber,
  photo_height_mm: isFiniteNumber,
  border_mm: isFiniteNumber,
  color_mode: isText,
  orientation: isText,
  fit_mode: isText,
  brightness: isFiniteNumber,
  contrast: isFiniteNumber,
  saturation: isFiniteNumber,
  dpi: isFiniteNumber,
  printer_dpi_x: isFiniteNumber,
  printer_dpi_y: isFiniteNumber,
  printer_icc_path: isText,
};

// The stored keys that are print settings with a value of the right kind; a key without a value
// (null) is left out. Any other key is dropped, and reported as a shape fault.
function readPrintSettings(value: Json, warn: (error: Error) => void): Partial<PrintSettings> {
  if (!isRecord(value)) throw new ShapeError("the stored print settings are not a record");
  const kept: Record<string, Json> = {};
  const dropped: string[] = [];
  for (const [key, item] of Object.entries(value)) {
    if (item === null) continue;
    const fits = Object.hasOwn(PRINT_SETTING_KINDS, key) && PRINT_SETTING_KINDS[key as keyof PrintSettings](item);
    if (fits) kept[key] = item;
    else dropped.push(key);
  }
  if (dropped.length > 0) warn(new ShapeError(`ignored stored settings: ${dropped.join(", ")}`));
  return kept as Partial<PrintSettings>;
}

function readFrameSize(value: Json): FrameSize {
  if (
    !isRecord(value) ||
    !isText(value.name) ||
    !isFiniteNumber(value.width_inches) ||
    !isFiniteNumber(value.height_inches) ||
    !isFiniteNumber(value.width_mm) ||
    !isFiniteNumber(value.height_mm) ||
    !isText(value.description)
  ) {
    throw new ShapeError("the stored frame size is not a frame size");
  }
  const { name, width_inches, height_inches, width_mm, height_mm, description } = value;
  return { name, width_inches, height_inches, width_mm, height_mm, description };
}

function readMatBoard(value: Json): MatBoard | null {
  if (value === null) return null;
  if (
    !isRecord(value) ||
    !isText(value.name) ||
    !isText(value.color) ||
    !isFiniteNumber(value.thickness_mm) ||
    !Array.isArray(value.available_widths) ||
    !value.available_widths.every(isFiniteNumber)
  ) {
    throw new ShapeError("the stored mat board is not a mat board");
  }
  const { name, color, thickness_mm, available_widths } = value;
  return { name, color, thickness_mm, available_widths: [...available_widths] };
}

function readMatWidth(value: Json): number {
  if (typeof value !== "number") throw new ShapeError("the stored mat width is not a number");
  return value;
}

// The parsed value under `key`, null when nothing is stored or when it cannot be used.
function load<T>(key: string, warning: string, read: (value: Json) => T): T | null {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return null;
    return read(JSON.parse(text));
  } catch (error) {
    console.warn(warning, error);
    return null;
  }
}

function store(key: string, warning: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (error) {
    console.warn(warning, error);
  }
}

const PRINT_SETTINGS_READ_WARNING = "Failed to get print settings from localStorage:";

export const SettingsStorage = {
  savePrintSettings(settings: PrintSettings): void {
    store(STORAGE_KEYS.PRINT_SETTINGS, "Failed to save print settings to localStorage:", settings);
  },
  getPrintSettings(): Partial<PrintSettings> | null {
    return load(STORAGE_KEYS.PRINT_SETTINGS, PRINT_SETTINGS_READ_WARNING, (value) =>
      readPrintSettings(value, (error) => console.warn(PRINT_SETTINGS_READ_WARNING, error)),
    );
  },
  saveFrameSize(frame: FrameSize): void {
    store(STORAGE_KEYS.FRAME_SIZE, "Failed to save frame size to localStorage:", frame);
  },
  getFrameSize(): FrameSize | null {
    return load(STORAGE_KEYS.FRAME_SIZE, "Failed to get frame size from localStorage:", readFrameSize);
  },
  saveMatBoard(board: MatBoard | null): void {
    store(STORAGE_KEYS.MAT_BOARD, "Failed to save mat board to localStorage:", board);
  },
  getMatBoard(): MatBoard | null {
    return load(STORAGE_KEYS.MAT_BOARD, "Failed to get mat board from localStorage:", readMatBoard);
  },
  saveMatWidth(width: number): void {
    store(STORAGE_KEYS.MAT_WIDTH, "Failed to save mat width to localStorage:", width);
  },
  getMatWidth(): number | null {
    return load(STORAGE_KEYS.MAT_WIDTH, "Failed to get mat width from localStorage:", readMatWidth);
  },
};

// --- The stored choices as the main page starts with them -------------------------------------

// The defaults with every usable stored setting laid over them.
export function startingPrintSettings(): PrintSettings {
  return { ...DEFAULT_PRINT_SETTINGS, ...SettingsStorage.getPrintSettings() };
}

// A frame stored under the paper view's name (chosen before that name was refused) would show the
// paper on every tab: the default stands in for it.
export function startingFrameSize(): FrameSize {
  const stored = SettingsStorage.getFrameSize();
  return stored && !readsAsPaperView(stored.name) ? stored : DEFAULT_FRAME_SIZE;
}

// Whether the operator's last choice was "no mat board" (stored as null, not merely missing).
function storedNoMatBoard(): boolean {
  try {
    return localStorage.getItem(STORAGE_KEYS.MAT_BOARD) === "null";
  } catch {
    return false;
  }
}

// The mat the main page starts with: the stored board, or the default board when none was ever
// chosen, or none when "None" was chosen. A board is only ever shown chosen with a width it offers
// (the stored one, else its first), so that what looks chosen is what is drawn and printed.
export function startingMat(): { board: MatBoard | null; width: number } {
  const board = SettingsStorage.getMatBoard() ?? (storedNoMatBoard() ? null : DEFAULT_MAT_BOARD);
  if (!board || board.available_widths.length === 0) return { board: null, width: 0 };
  const width = SettingsStorage.getMatWidth();
  const offered = width !== null && board.available_widths.includes(width);
  return { board, width: offered ? width : board.available_widths[0] };
}
