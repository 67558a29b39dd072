// The Print tab's rules: the paper sizes on offer and which one the paper is, the custom size
// fields, the orientation, and what the Print button says.
import type { Framing } from "../preview/framing";
import { matWindowRefusal } from "../preview/matWindow";
import type { LibraryPhoto, Orientation, PrintSettings, PrinterInfo } from "../types";

interface PaperSize {
  name: string;
  description: string;
  width_mm: number;
  height_mm: number;
}

export const CUSTOM_PAPER = "Custom";

export const PAPER_SIZES: readonly PaperSize[] = [
  { name: 'Wallet (2.5×3.5")', description: "Small portrait photos", width_mm: 63.5, height_mm: 88.9 },
  { name: '3×5"', description: "ID cards, small prints", width_mm: 76.2, height_mm: 127 },
  { name: '4×6"', description: "Standard photo prints", width_mm: 101.6, height_mm: 152.4 },
  { name: '5×7"', description: "Medium portrait photos", width_mm: 127, height_mm: 177.8 },
  { name: '8×10"', description: "Large portrait photos", width_mm: 203.2, height_mm: 254 },
  { name: '8.5×11" (Letter)', description: "Document size prints", width_mm: 215.9, height_mm: 279.4 },
  { name: '11×14"', description: "Professional portraits", width_mm: 279.4, height_mm: 355.6 },
  { name: '16×20"', description: "Gallery display size", width_mm: 406.4, height_mm: 508 },
  { name: '20×30"', description: "Large exhibition prints", width_mm: 508, height_mm: 762 },
  { name: CUSTOM_PAPER, description: "Define custom size", width_mm: 0, height_mm: 0 },
];

const CUSTOM_MIN_MM = 1;
const CUSTOM_MAX_MM = 1000;

interface ShownPaper {
  choice: string | null;
  // The custom fields' texts when the paper is a custom size.
  customTexts?: { width: string; height: string };
}

// Which paper size the paper is, in either orientation; a size that is none of them is "Custom".
export function shownPaperChoice(width_mm: number, height_mm: number): ShownPaper {
  const match = PAPER_SIZES.find(
    (size) =>
      size.name !== CUSTOM_PAPER &&
      ((size.width_mm === width_mm && size.height_mm === height_mm) || (size.width_mm === height_mm && size.height_mm === width_mm)),
  );
  if (match) return { choice: match.name };
  if (width_mm && height_mm) return { choice: CUSTOM_PAPER, customTexts: { width: String(width_mm), height: String(height_mm) } };
  return { choice: null };
}

const fieldNumber = (text: string) => (text === "" ? 0 : Number(text) || 0);

// The paper for a chosen paper size; "Custom" takes the fields' numbers, else the current paper.
export function paperForChoice(
  choice: string,
  current: { width_mm: number; height_mm: number },
  texts: { width: string; height: string },
): { width_mm: number; height_mm: number; texts: { width: string; height: string } } | null {
  if (choice === CUSTOM_PAPER) {
    const width_mm = fieldNumber(texts.width) || current.width_mm || 0;
    const height_mm = fieldNumber(texts.height) || current.height_mm || 0;
    const filled = texts.width === "" && texts.height === "" ? { width: String(width_mm), height: String(height_mm) } : texts;
    return { width_mm, height_mm, texts: filled };
  }
  const size = PAPER_SIZES.find((entry) => entry.name === choice);
  return size ? { width_mm: size.width_mm, height_mm: size.height_mm, texts } : null;
}

// What a custom field shows after typing: digits only, a whole number from 1 to 1000, or empty.
// Anything else is refused and the field keeps its previous text (null).
export function customFieldText(typed: string): string | null {
  const digits = typed.replace(/\D/g, "");
  if (digits === "") return "";
  const value = Number(digits);
  return value >= CUSTOM_MIN_MM && value <= CUSTOM_MAX_MM ? String(value) : null;
}

export function customFieldNumber(text: string): number {
  return fieldNumber(text);
}

export type { Orientation } from "../types";

// Portrait puts the longer side upright, landscape across.
export function withOrientation(settings: PrintSettings, orientation: Orientation): PrintSettings {
  const small = Math.min(settings.paper_width_mm, settings.paper_height_mm);
  const large = Math.max(settings.paper_width_mm, settings.paper_height_mm);
  return orientation === "Portrait"
    ? { ...settings, orientation, paper_width_mm: small, paper_height_mm: large }
    : { ...settings, orientation, paper_width_mm: large, paper_height_mm: small };
}

// Only a printer that is ready can be chosen.
export const printerSelectable = (printer: PrinterInfo) => printer.status === "Ready";

// Why a printer cannot be chosen, shown over it in the list: its status and the print system's words.
export function printerUnavailableReason(printer: PrinterInfo): string | undefined {
  if (printerSelectable(printer)) return undefined;
  return printer.status_message ? `${printer.status}: ${printer.status_message}` : printer.status;
}

export function printButtonState(
  selectedPhoto: LibraryPhoto | null,
  printerName: string,
  isPrinting: boolean,
  refusal: string | null = null,
): { enabled: boolean; tooltip: string } {
  if (!selectedPhoto) return { enabled: false, tooltip: "Please select a photo first" };
  if (!printerName) return { enabled: false, tooltip: "Please select a printer first" };
  if (isPrinting) return { enabled: false, tooltip: "Printing in progress..." };
  if (refusal) return { enabled: false, tooltip: refusal };
  return { enabled: true, tooltip: "Print the selected photo" };
}

// The settings with a key set, or left out when it has no value.
export function withIccPath(settings: PrintSettings, path: string | null): PrintSettings {
  const { printer_icc_path: _dropped, ...rest } = settings;
  return path ? { ...rest, printer_icc_path: path } : rest;
}

// --- What must not be printed ---------------------------------------------------------------------

// Sides this close count as equal (a photo of the paper's own size fits).
const FIT_TOLERANCE_MM = 0.05;

const mmText = (value: number) => String(Math.round(value * 10) / 10);
const sizeText = (width: number, height: number) => `${mmText(width)} × ${mmText(height)} mm`;

function paperText(width_mm: number, height_mm: number): string {
  const { choice } = shownPaperChoice(width_mm, height_mm);
  const size = sizeText(width_mm, height_mm);
  return choice && choice !== CUSTOM_PAPER ? `${choice} (${size})` : `the ${size} paper`;
}

const fitsOn = (photo: { width: number; height: number }, width_mm: number, height_mm: number) =>
  photo.width <= width_mm + FIT_TOLERANCE_MM && photo.height <= height_mm + FIT_TOLERANCE_MM;

// Why the printed photo (the frame's window as the canvas shows it, turned or not) would be cut off
// by the paper in the chosen orientation, or null when it fits.
export function photoFitRefusal(settings: PrintSettings): string | null {
  const { photo_width_mm: width, photo_height_mm: height, paper_width_mm: paperWidth, paper_height_mm: paperHeight } = settings;
  if (!(typeof width === "number" && width > 0 && typeof height === "number" && height > 0) || !(paperWidth > 0 && paperHeight > 0)) return null;
  const photo = { width, height };
  if (fitsOn(photo, paperWidth, paperHeight)) return null;
  const orientation = settings.orientation === "Landscape" ? "Landscape" : "Portrait";
  const other: Orientation = orientation === "Portrait" ? "Landscape" : "Portrait";
  const turned = withOrientation(settings, other);
  const remedy = fitsOn(photo, turned.paper_width_mm, turned.paper_height_mm) ? `choose ${other} or a larger paper` : "choose a larger paper";
  return `The photo (${sizeText(width, height)}) does not fit on ${paperText(paperWidth, paperHeight)} in ${orientation}: ${remedy}`;
}

// Why the print must be refused before anything is composed: a mat that hides the photo, or a photo
// the paper would cut off. Null when the print may go.
export function printRefusal(settings: PrintSettings, framing: Framing): string | null {
  return matWindowRefusal(framing) ?? photoFitRefusal(settings);
}
