import type { PrintSettings } from "../lib/types";

// Print settings for the tests: Letter, filled, with the values given laid over.
export function testPrintSettings(values: Partial<PrintSettings> = {}): PrintSettings {
  return {
    printer_name: "Test",
    paper_width_mm: 215.9,
    paper_height_mm: 279.4,
    border_mm: 0,
    color_mode: "RGB",
    orientation: "Portrait",
    fit_mode: "Fill",
    brightness: 0,
    contrast: 0,
    saturation: 0,
    ...values,
  };
}
