// The selected photo as it is shown and printed: one value worked out from the photo, its edits,
// the chosen framing and the print settings, once, where the main page holds them. The canvas
// draws it, the dialogs and the print read it; nothing of it comes back up from the canvas, whose
// viewport is only a report.
import { frameMillimetres, frameTurned } from "../geometry/stage";
import { inchesToMm, isPositive, mm, type Millimetres, type Size } from "../geometry/units";
import type { Framing } from "../preview/framing";
import type { LibraryPhoto, OperationState, PrintSettings } from "../types";
import { withPhotoSize } from "../viewport";
import { editsKey, editsOf } from "./edits";
import { printSettingsWith } from "./editsReducer";

export interface PhotoView {
  photo: LibraryPhoto | null;
  // The photo's edits, complete, and the key of the picture they make.
  edits: OperationState;
  editsKey: string;
  // The chosen frame hangs turned: the photo (its crop, else its own shape) and the frame differ in
  // orientation.
  turned: boolean;
  // The chosen frame as it hangs, and the mat's window in it: the printed photo.
  frameMm: Size<Millimetres>;
  printedMm: Size<Millimetres>;
  // The print settings carrying the photo's adjustments and its printed size.
  printSettings: PrintSettings;
}

// The photo's shape as it shows (the library records the stored photo's size turned upright, as its
// thumbnail is), or nothing when the record has none.
function photoShape(photo: LibraryPhoto | null): Size<number> | null {
  if (!photo || !isPositive(photo.width) || !isPositive(photo.height)) return null;
  return { width: photo.width, height: photo.height };
}

// The mat's width in millimetres: only a board with a width above 0 makes a mat.
function matWidthMm({ matBoard, matWidth }: Pick<Framing, "matBoard" | "matWidth">): Millimetres {
  return matBoard && isPositive(matWidth) ? inchesToMm(matWidth) : mm(0);
}

// The frame less the mat on both sides, at least 1 mm each way.
function printedPhotoMm(frame: Size<Millimetres>, mat: Millimetres): Size<Millimetres> {
  return { width: mm(Math.max(1, frame.width - 2 * mat)), height: mm(Math.max(1, frame.height - 2 * mat)) };
}

export function photoView(photo: LibraryPhoto | null, framing: Framing, settings: PrintSettings): PhotoView {
  const edits = editsOf(photo?.operationState);
  const turned = frameTurned(edits.cropRect, photoShape(photo), framing.frameSize);
  const frameMm = frameMillimetres(framing.frameSize, turned, false);
  const printedMm = printedPhotoMm(frameMm, matWidthMm(framing));
  const withEdits = printSettingsWith(settings, edits.adjustments);
  return {
    photo,
    edits,
    editsKey: editsKey(edits),
    turned,
    frameMm,
    printedMm,
    printSettings: withPhotoSize(withEdits, printedMm.width, printedMm.height),
  };
}
