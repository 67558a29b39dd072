// The Print tab's start: the "Print Preview" pseudo frame checked and answered, and what the canvas
// is shown on the tab.
import { buildPrintPreviewFrame, paperFrame, paperProblem } from "../geometry/print";
import type { ShownFraming } from "../preview/framing";
import type { FrameSize, LibraryPhoto, PrintSettings, Viewport } from "../types";

// What the canvas is shown on the Print tab: the paper as the frame, and no mat.
export function printPreviewFraming(settings: PrintSettings): ShownFraming {
  return { frameSize: buildPrintPreviewFrame(settings), matBoard: null, matWidth: null };
}

interface PrintPreviewRequest {
  printSettings: PrintSettings;
  selectedPhoto: LibraryPhoto | null;
  viewport: Viewport | null;
}

type PrintPreviewAnswer =
  | { success: true; frameSize: FrameSize }
  | { success: false; frameSize: FrameSize; error: string };

// Checks the paper size and answers the pseudo frame; it never fails, its errors are in the answer.
export async function loadPrintPreview({ printSettings, selectedPhoto, viewport }: PrintPreviewRequest): Promise<PrintPreviewAnswer> {
  try {
    console.log("PrintLoader: building the print preview frame", { photo: selectedPhoto?.id ?? null, viewport });
    const frameSize = buildPrintPreviewFrame(printSettings);
    const problem = paperProblem(printSettings);
    return problem === null ? { success: true, frameSize } : { success: false, frameSize, error: problem };
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : "Unknown error occurred";
    return { success: false, frameSize: paperFrame(0, 0), error: message };
  }
}
