// The selected photo and every change made to it, as one pure reducer: the main page dispatches
// the library's choices and the editor's edits, and the photo's `operationState` is the one home of
// its edits. The print settings' adjustments are read from it (the photo's view lays them over the
// settings with `printSettingsWith`), never written beside it.
import type { Adjustments, CropRect, EnhancementRecord, LibraryPhoto, PrintSettings } from "../types";
import { editsOf, isImageDataUrl, sameAdjustments, withAdjustments, withAutoEnhance, withCrop, withoutEdits } from "./edits";

// What the editor asks of the selected photo.
export type EditorEdit =
  | { type: "adjust"; adjustments: Adjustments }
  | { type: "crop"; image: string; cropRect: CropRect }
  // Switched on (Auto Enhance, with what it decided) or off (Restore).
  | { type: "enhance"; enabled: boolean; enhancement?: EnhancementRecord }
  | { type: "reset" };

export type EditsAction =
  | Exclude<EditorEdit, { type: "reset" }>
  | { type: "select"; photo: LibraryPhoto }
  // The photo is gone from the library.
  | { type: "deleted"; photoId: string }
  // The photo without its edits, shown with the image read again for it ("" for none).
  | { type: "reset"; photoId: string; dataUrl: string };

export type SelectedPhoto = LibraryPhoto | null;

export function editsReducer(photo: SelectedPhoto, action: EditsAction): SelectedPhoto {
  switch (action.type) {
    case "select":
      return action.photo;
    case "deleted":
      return photo?.id === action.photoId ? null : photo;
    case "reset":
      return photo?.id === action.photoId ? { ...withoutEdits(photo), dataUrl: action.dataUrl } : photo;
  }
  if (!photo) return photo;
  switch (action.type) {
    case "adjust":
      return withAdjustments(photo, action.adjustments);
    case "crop":
      // A crop result that is no image leaves the photo as it was.
      return isImageDataUrl(action.image) ? withCrop(photo, action.image, action.cropRect) : photo;
    case "enhance":
      return withAutoEnhance(photo, action.enabled, action.enhancement);
  }
}

// The adjustments the selected photo is drawn and printed with (none without a photo).
export const photoAdjustments = (photo: SelectedPhoto): Adjustments => editsOf(photo?.operationState).adjustments;

// The print settings carrying these adjustments; the same settings when they already do.
export function printSettingsWith(settings: PrintSettings, adjustments: Adjustments): PrintSettings {
  return sameAdjustments(settings, adjustments) ? settings : { ...settings, ...adjustments };
}
