// The road of one print: the page composed from the photo's stored file with its edits and sent to
// the printer (`PrintStoredPhoto`: the image worker and the native side between them), and the
// print recorded against the photo once it is known to have gone.
import { errorText, safeInvoke, type PrintAnswer } from "../native";
import type { FrameSize, LibraryPhoto, PrintSettings, PrinterInfo } from "../types";
import type { PrintStoredPhoto } from "./printWorker";

// A print that went out may wait on a paused printer: `held` is the printer's words on why.
type PrintOutcome = { printed: true; held?: string } | { printed: false; error: string };

const MISSING_FILE_PATH = "Photo file path is not available";

// What the operator is told of a print that waits on a paused printer.
export function heldMessage(printerName: string, reason: string): string {
  return `Print job sent, but ${printerName} is paused (${reason}): the job waits until the printer is resumed.`;
}

// Why the printer takes no jobs now, or null when it takes them (or the list cannot tell).
function refusalOf(printer: PrinterInfo | undefined): string | null {
  if (!printer || printer.status !== "Not Available") return null;
  return `${printer.name} is not accepting jobs: ${printer.status_message || printer.status}`;
}

// The printer as the print system lists it now; a list that cannot be read leaves the print to decide.
async function printerNow(name: string): Promise<PrinterInfo | undefined> {
  try {
    const list = await safeInvoke("get_printers_cross_platform");
    return Array.isArray(list) ? list.find((printer) => printer.name === name) : undefined;
  } catch {
    return undefined;
  }
}

export async function printPhoto(photo: LibraryPhoto, settings: PrintSettings, frame: FrameSize, printStored: PrintStoredPhoto): Promise<PrintOutcome> {
  let answer: PrintAnswer;
  try {
    // Photos held only in page memory have no stored file to print from.
    if (!photo.file_path) throw new Error(MISSING_FILE_PATH);
    // A printer that takes no jobs fails the print before the page is composed, which takes seconds.
    const refusal = refusalOf(await printerNow(settings.printer_name));
    if (refusal) throw new Error(refusal);
    answer = await printStored(photo.id, photo.operationState, settings, { width_mm: frame.width_mm, height_mm: frame.height_mm });
  } catch (error) {
    console.error("Print failed:", error);
    return { printed: false, error: errorText(error) };
  }
  // A job that waits on a stopped printer may never print: it is not counted as a print.
  if (answer?.held) return { printed: true, held: answer.reason };
  try {
    await safeInvoke("record_print_operation", { request: { photo_id: photo.id } });
  } catch (error) {
    // The print went out; only its count is missing.
    console.warn("Failed to record print operation:", error);
  }
  return { printed: true };
}
