// The Preview tab's panel: the frame size, the mat board and the mat width.
import type { FrameSize, MatBoard } from "../../lib/types";
import { PanelPlaceholder } from "../PanelPlaceholder";

export interface PreviewPanelProps {
  selectedFrameSize: FrameSize;
  selectedMatBoard: MatBoard | null;
  selectedMatWidth: number;
  onFrameSizeChange: (frame: FrameSize) => void;
  // A board or none, with a width in inches or none.
  onMatBoardChange: (board: MatBoard | null, width: number | null) => void;
}

export function PreviewPanel(_props: PreviewPanelProps) {
  return <PanelPlaceholder name="Preview" />;
}
