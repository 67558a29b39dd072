// Names that a frame of the operator's may not carry.
import { PRINT_PREVIEW_FRAME_NAME } from "../geometry/print";

// Whether a frame's name reads as the Print tab's view of the paper, which the canvas tells by that
// name alone: in any letter case, with blanks around it. The native catalogue refuses the same.
export function readsAsPaperView(name: string): boolean {
  return name.trim().toLowerCase() === PRINT_PREVIEW_FRAME_NAME.toLowerCase();
}
