// The adjustments dialog's preview, in the print's order: a working copy of the photo as its edits
// leave it before the adjustments (crop, turn, enhancement), shrunk once, and the adjustments
// applied to it for each slider position, as the print applies them last.
import { adjustedOnWhite, replayUntilAdjustments, type PhotoSource } from "../composition/composePage";
import { adjustImage, downscaleImage } from "../imaging/operations";
import type { Mat, OpenCV } from "../imaging/opencv";
import type { Adjustments, OperationState } from "../types";
import { NO_ADJUSTMENTS, sameAdjustments } from "./edits";

const WORKING_COPY_MAX_SIDE = 1024;

// The caller's.
export function adjustmentsWorkingCopy(cv: OpenCV, source: PhotoSource, edits: OperationState): Mat {
  const piece = replayUntilAdjustments(cv, source, edits);
  try {
    return downscaleImage(cv, piece, WORKING_COPY_MAX_SIDE);
  } finally {
    piece.delete();
  }
}

// The working copy with these adjustments, on the white page as it prints: a new RGB matrix, the
// caller's.
export function adjustedPreview(cv: OpenCV, working: Mat, values: Adjustments): Mat {
  return adjustedOnWhite(cv, working, sameAdjustments(values, NO_ADJUSTMENTS) ? undefined : values, adjustImage);
}
