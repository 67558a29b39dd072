// The "Print Preview" pseudo frame: the paper itself as a frame size, which the canvas shows while
// the Print tab is open.
import { MM_PER_INCH } from "../geometry/units";
import { paperProblem } from "./printGeometry";
import type { ShownFraming } from "../preview/framing";
import type { FrameSize, LibraryPhoto, PrintSettings, Viewport } from "../types";

export const PRINT_PREVIEW_FRAME_NAME = "Print Preview";

function paperFrame(width_mm: number, height_mm: number): FrameSize {
  return {
    name: PRINT_PREVIEW_FRAME_NAME,
    width_inches: width_mm / MM_PER_INCH,
    height_inches: height_mm / MM_PER_INCH,
    width_mm,
    height_mm,
    description: "Print preview based on paper size",
  };
}

export function buildPrintPreviewFrame(settings: PrintSettings): FrameSize {
  return paperFrame(settings.paper_width_mm, settings.paper_height_mm);
}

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
