// The road of one print: read the photo's stored file, compose the page with the photo's edits,
// send it to the printer, and record the print against the photo.
import { errorText, safeInvoke } from "../native";
import type { FrameSize, LibraryPhoto, OperationState, PrintSettings } from "../types";

export type ComposePage = (
  source: string,
  operationState: OperationState | null | undefined,
  settings: PrintSettings,
  frame: { width_mm: number; height_mm: number } | null,
) => Promise<string>;

export type PrintOutcome = { printed: true } | { printed: false; error: string };

export const MISSING_FILE_PATH = "Photo file path is not available";

// The text after a data URL's comma, or the whole text when it has none.
export function base64OfDataUrl(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

export async function printPhoto(photo: LibraryPhoto, settings: PrintSettings, frame: FrameSize, compose: ComposePage): Promise<PrintOutcome> {
  try {
    // Photos held only in page memory have no stored file to print from.
    if (!photo.file_path) throw new Error(MISSING_FILE_PATH);
    const stored = await safeInvoke("read_file_as_base64", { filePath: photo.file_path });
    const source = `data:image/${photo.format};base64,${stored}`;
    const page = await compose(source, photo.operationState, settings, { width_mm: frame.width_mm, height_mm: frame.height_mm });
    await safeInvoke("print_photo_cross_platform", { imageBase64: base64OfDataUrl(page), settings });
  } catch (error) {
    console.error("Print failed:", error);
    return { printed: false, error: errorText(error) };
  }
  try {
    await safeInvoke("record_print_operation", { request: { photo_id: photo.id } });
  } catch (error) {
    // The print went out; only its count is missing.
    console.warn("Failed to record print operation:", error);
  }
  return { printed: true };
}
