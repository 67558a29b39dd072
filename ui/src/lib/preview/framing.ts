// The frame and mat a photo is shown and printed in, handed from panel to panel as one record.
import type { FrameSize, MatBoard } from "../types";

// The operator's choice: a frame, a mat board or none, and the mat's width in inches.
export interface Framing {
  frameSize: FrameSize;
  matBoard: MatBoard | null;
  matWidth: number;
}

// What the canvas and the editor's dialogs are shown: the chosen framing, or on the Print tab the
// paper as the frame and no mat (no board, no width).
export interface ShownFraming {
  frameSize: FrameSize;
  matBoard: MatBoard | null;
  matWidth: number | null;
}
