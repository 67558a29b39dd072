// The editor's dialogs over the canvas: crop, adjustments and the reset question.
import type { ShownFraming } from "../../lib/preview/framing";
import type { Adjustments, CropRect, FrameSize, LibraryPhoto, PrintSettings } from "../../lib/types";
import { AdjustmentsModal } from "../editor/AdjustmentsModal";
import { ImageCropModal } from "../editor/ImageCropModal";
import { ResetPhotoDialog } from "../ui/ResetPhotoDialog";

export type OpenDialog = "crop" | "adjust" | "reset" | null;

interface CanvasDialogsProps {
  photo: LibraryPhoto;
  open: OpenDialog;
  onClose: () => void;
  printSettings: PrintSettings;
  framing: ShownFraming;
  // The crop dialog crops to the chosen frame, turned as the canvas shows it.
  originalFrameSize: FrameSize;
  turned: boolean;
  onCrop: (croppedImage: string, cropRect: CropRect) => void;
  onAdjust: (adjustments: Adjustments) => void;
  onResetConfirmed: () => void;
}

export function CanvasDialogs({ photo, open, onClose, printSettings, framing, originalFrameSize, turned, onCrop, onAdjust, onResetConfirmed }: CanvasDialogsProps) {
  return (
    <>
      <ImageCropModal
        photo={photo}
        isOpen={open === "crop"}
        onClose={onClose}
        onCrop={onCrop}
        printSettings={printSettings}
        framing={{ ...framing, frameSize: originalFrameSize }}
        isLandscapeMode={turned}
      />
      <AdjustmentsModal photo={photo} isOpen={open === "adjust"} onClose={onClose} onApply={onAdjust} printSettings={printSettings} framing={framing} />
      <ResetPhotoDialog isOpen={open === "reset"} onConfirm={onResetConfirmed} onCancel={onClose} />
    </>
  );
}
