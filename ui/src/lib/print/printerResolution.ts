// Asking a printer for its resolution: a short wait after the printer is chosen, and one question
// per printer within half a second however many Print panels ask.
import type { PrintSettings } from "../types";

export const RESOLUTION_DEBOUNCE_MS = 150;
const RESOLUTION_REPEAT_MS = 500;

export class ResolutionQueries {
  private last: { printer: string; at: number } | null = null;

  // Whether to ask `printer` now; a yes is remembered.
  claim(printer: string, now = Date.now()): boolean {
    if (!printer) return false;
    if (this.last && this.last.printer === printer && now - this.last.at < RESOLUTION_REPEAT_MS) return false;
    this.last = { printer, at: now };
    return true;
  }
}

// One memory for the whole page, shared by every Print panel.
export const resolutionQueries = new ResolutionQueries();

// The answer's two resolutions, or null when it is not a list of exactly two numbers.
export function resolutionFromAnswer(answer: unknown): [number, number] | null {
  if (!Array.isArray(answer) || answer.length !== 2) return null;
  const [x, y] = answer;
  return typeof x === "number" && Number.isFinite(x) && typeof y === "number" && Number.isFinite(y) ? [x, y] : null;
}

export function withResolution(settings: PrintSettings, [x, y]: [number, number]): PrintSettings {
  return { ...settings, printer_dpi_x: x, printer_dpi_y: y };
}
