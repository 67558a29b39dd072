import { DEFAULT_PRINT_SETTINGS } from "../lib/settingsStorage";
import type { PrintSettings } from "../lib/types";

// The settings the page starts with (Letter, filled, unadjusted), less the photo size and
// resolution, which a test gives where it means them.
const { photo_width_mm, photo_height_mm, dpi, ...letterFilled } = DEFAULT_PRINT_SETTINGS;

// Print settings for the tests: on the printer "Test", borderless, with the values given laid over.
export function testPrintSettings(values: Partial<PrintSettings> = {}): PrintSettings {
  return { ...letterFilled, printer_name: "Test", border_mm: 0, ...values };
}
