// The canvas beside the left panel: the selected photo to scale in its frame and mat, or the page
// to print on the Print tab.
import type { Adjustments, CropRect, FrameSize, LibraryPhoto, MatBoard, PrintSettings, Viewport } from "../../lib/types";

export interface CanvasAreaProps {
  selectedPhoto: LibraryPhoto | null;
  printSettings: PrintSettings;
  onImageAdjustmentsChange: (adjustments: Adjustments) => void;
  onImageCrop: (croppedImage: string, cropRect: CropRect) => void;
  onImageReset: () => void;
  // No mat on the Print tab.
  selectedMatBoard: MatBoard | null;
  selectedMatWidth: number | null;
  // The "Print Preview" frame on the Print tab, else the chosen frame.
  selectedFrameSize: FrameSize;
  // Always the chosen frame.
  originalFrameSize: FrameSize;
  shouldResetCanvas: boolean;
  onCanvasResetComplete: () => void;
  onCanvasResetRequested: () => void;
  onViewportComputed: (viewport: Viewport) => void;
  savedViewport: Viewport | null;
}

export function CanvasArea({ selectedPhoto, selectedFrameSize }: CanvasAreaProps) {
  return (
    <div data-canvas-area="" className="flex h-full flex-col items-center justify-center gap-1 text-sm text-secondary">
      <span className="font-medium text-ink">{selectedFrameSize.name}</span>
      <span>{selectedPhoto ? selectedPhoto.name : "No photo selected"}</span>
    </div>
  );
}
