// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  DEFAULT_FRAME_SIZE,
  DEFAULT_MAT_BOARD,
  DEFAULT_PRINT_SETTINGS,
  SettingsStorage,
  STORAGE_KEYS,
  startingFrameSize,
  startingMat,
  startingPrintSettings,
} from "./settingsStorage";
import type { FrameSize } from "./types";

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  localStorage.clear();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const warnings = () => warn.mock.calls.map((call: unknown[]) => call[0]);

describe("starting values", () => {
  it("are the defaults when nothing is stored, without warnings", () => {
    expect(startingPrintSettings()).toEqual(DEFAULT_PRINT_SETTINGS);
    expect(startingFrameSize()).toEqual(DEFAULT_FRAME_SIZE);
    expect(startingMat()).toEqual({ board: DEFAULT_MAT_BOARD, width: 0.375 });
    expect(warn).not.toHaveBeenCalled();
  });

  it("lay stored print settings over the defaults and leave keys without a value out", () => {
    localStorage.setItem(
      STORAGE_KEYS.PRINT_SETTINGS,
      JSON.stringify({ printer_name: "Studio", orientation: "Landscape", printer_dpi_x: null }),
    );
    const settings = startingPrintSettings();
    expect(settings).toEqual({ ...DEFAULT_PRINT_SETTINGS, printer_name: "Studio", orientation: "Landscape" });
    expect(settings).not.toHaveProperty("printer_dpi_x");
    expect(warn).not.toHaveBeenCalled();
  });

  it("keep the usable keys of a partly wrong record and warn about the rest", () => {
    localStorage.setItem(
      STORAGE_KEYS.PRINT_SETTINGS,
      JSON.stringify({ printer_name: 5, paper_width_mm: "wide", dpi: 600, unknown_key: true }),
    );
    expect(startingPrintSettings()).toEqual({ ...DEFAULT_PRINT_SETTINGS, dpi: 600 });
    expect(warnings()).toEqual(["Failed to get print settings from localStorage:"]);
    expect(String(warn.mock.calls[0][1])).toMatch(/printer_name, paper_width_mm, unknown_key/);
  });

  // A board is shown chosen only with a width it offers; "None" stays none.
  it.each<[string, unknown, unknown, { board: unknown; width: number }]>([
    ["nothing stored: the default board at its first width", undefined, undefined, { board: DEFAULT_MAT_BOARD, width: 0.375 }],
    ["the default board stored with a width of 0", DEFAULT_MAT_BOARD, 0, { board: DEFAULT_MAT_BOARD, width: 0.375 }],
    ["a stored board and one of its widths", { ...DEFAULT_MAT_BOARD, name: "Black", available_widths: [1, 2] }, 2, { board: { ...DEFAULT_MAT_BOARD, name: "Black", available_widths: [1, 2] }, width: 2 }],
    ["a stored board and a width it does not offer", { ...DEFAULT_MAT_BOARD, available_widths: [1, 2] }, 1.5, { board: { ...DEFAULT_MAT_BOARD, available_widths: [1, 2] }, width: 1 }],
    ["a stored board without its catalogue keys", { ...DEFAULT_MAT_BOARD, created_at: "x" }, 1.25, { board: DEFAULT_MAT_BOARD, width: 1.25 }],
    ["a negative width", DEFAULT_MAT_BOARD, -1, { board: DEFAULT_MAT_BOARD, width: 0.375 }],
    ["a board without widths: none", { ...DEFAULT_MAT_BOARD, available_widths: [] }, 0, { board: null, width: 0 }],
    ['"None" chosen', null, 0, { board: null, width: 0 }],
    ['"None" chosen, a width left over', null, 1, { board: null, width: 0 }],
  ])("the mat at start: %s", (_, board, width, expected) => {
    if (board !== undefined) localStorage.setItem(STORAGE_KEYS.MAT_BOARD, JSON.stringify(board));
    if (width !== undefined) localStorage.setItem(STORAGE_KEYS.MAT_WIDTH, JSON.stringify(width));
    expect(startingMat()).toEqual(expected);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ["a frame of the operator's", '12×16"', '12×16"'],
    ["a frame stored under the paper view's name", "Print Preview", DEFAULT_FRAME_SIZE.name],
    ["the same in other letters", " print preview", DEFAULT_FRAME_SIZE.name],
  ])("the frame at start: %s, named %j, gives %j", (_, name, expected) => {
    localStorage.setItem(STORAGE_KEYS.FRAME_SIZE, JSON.stringify({ ...DEFAULT_FRAME_SIZE, name, width_inches: 12, height_inches: 16, width_mm: 304.8, height_mm: 406.4 }));
    expect(startingFrameSize().name).toBe(expected);
  });

  it("the mat width 1e999 is no width", () => {
    localStorage.setItem(STORAGE_KEYS.MAT_WIDTH, "1e999");
    expect(startingMat()).toEqual({ board: DEFAULT_MAT_BOARD, width: 0.375 });
  });
});

describe("unusable stored values give the defaults and a warning", () => {
  const settingsWarning = "Failed to get print settings from localStorage:";
  const frameWarning = "Failed to get frame size from localStorage:";
  it.each<[string, string, string, () => unknown, unknown, string]>([
    ["settings not JSON", STORAGE_KEYS.PRINT_SETTINGS, "{printer_name:", startingPrintSettings, DEFAULT_PRINT_SETTINGS, settingsWarning],
    ["settings a list", STORAGE_KEYS.PRINT_SETTINGS, "[1,2]", startingPrintSettings, DEFAULT_PRINT_SETTINGS, settingsWarning],
    ["frame not JSON", STORAGE_KEYS.FRAME_SIZE, "8x10", startingFrameSize, DEFAULT_FRAME_SIZE, frameWarning],
    [
      "frame without millimetres",
      STORAGE_KEYS.FRAME_SIZE,
      JSON.stringify({ name: "A", width_inches: 1, height_inches: 2, description: "" }),
      startingFrameSize,
      DEFAULT_FRAME_SIZE,
      frameWarning,
    ],
    [
      "board with text widths",
      STORAGE_KEYS.MAT_BOARD,
      JSON.stringify({ name: "A", color: "#fff", thickness_mm: 1, available_widths: ["1"] }),
      startingMat,
      { board: DEFAULT_MAT_BOARD, width: 0.375 },
      "Failed to get mat board from localStorage:",
    ],
    ["width a text", STORAGE_KEYS.MAT_WIDTH, '"2"', startingMat, { board: DEFAULT_MAT_BOARD, width: 0.375 }, "Failed to get mat width from localStorage:"],
  ])("%s", (_, key, stored, start, expected, warning) => {
    localStorage.setItem(key, stored);
    expect(start()).toEqual(expected);
    expect(warnings()).toEqual([warning]);
  });

  it("when the storage itself cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    });
    expect(startingPrintSettings()).toEqual(DEFAULT_PRINT_SETTINGS);
    expect(startingFrameSize()).toEqual(DEFAULT_FRAME_SIZE);
    expect(startingMat()).toEqual({ board: DEFAULT_MAT_BOARD, width: 0.375 });
    expect(warnings()).toEqual([
      "Failed to get print settings from localStorage:",
      "Failed to get frame size from localStorage:",
      "Failed to get mat board from localStorage:",
      "Failed to get mat width from localStorage:",
    ]);
  });
});

describe("saving", () => {
  it("writes each value's JSON text under its key, leaving out keys without a value", () => {
    SettingsStorage.savePrintSettings({ ...DEFAULT_PRINT_SETTINGS, printer_icc_path: undefined });
    expect(JSON.parse(localStorage.getItem("kavrel_settings")!)).toEqual(DEFAULT_PRINT_SETTINGS);
    expect(localStorage.getItem("kavrel_settings")).not.toContain("printer_icc_path");
    const frame: FrameSize = { name: '4×6"', width_inches: 4, height_inches: 6, width_mm: 101.6, height_mm: 152.4, description: "" };
    SettingsStorage.saveFrameSize(frame);
    expect(SettingsStorage.getFrameSize()).toEqual(frame);
    SettingsStorage.saveMatWidth(0.75);
    expect(localStorage.getItem("kavrel_mat_width")).toBe("0.75");
  });

  it("reports a full storage on the console and goes on", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(() => SettingsStorage.savePrintSettings(DEFAULT_PRINT_SETTINGS)).not.toThrow();
    SettingsStorage.saveFrameSize(DEFAULT_FRAME_SIZE);
    SettingsStorage.saveMatBoard(null);
    SettingsStorage.saveMatWidth(1);
    expect(warnings()).toEqual([
      "Failed to save print settings to localStorage:",
      "Failed to save frame size to localStorage:",
      "Failed to save mat board to localStorage:",
      "Failed to save mat width to localStorage:",
    ]);
  });
});
