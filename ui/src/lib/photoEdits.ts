// What the main page does to the photo it holds as selected. The library's own list keeps the
// unedited photo, so choosing a photo again starts from its stored state.
import { freshOperationState, type Adjustments, type CropRect, type EnhancementRecord, type LibraryPhoto } from "./types";

export const isImageDataUrl = (text: unknown): text is string => typeof text === "string" && text.startsWith("data:");

export function withAdjustments(photo: LibraryPhoto, adjustments: Adjustments): LibraryPhoto {
  return { ...photo, operationState: { ...(photo.operationState ?? freshOperationState()), adjustments } };
}

export function withCrop(photo: LibraryPhoto, croppedImage: string, cropRect: CropRect): LibraryPhoto {
  return { ...photo, dataUrl: croppedImage, operationState: { ...(photo.operationState ?? freshOperationState()), cropRect } };
}

// Every edit dropped; the image is loaded again from the stored thumbnail.
export function withoutEdits(photo: LibraryPhoto): LibraryPhoto {
  return { ...photo, dataUrl: "", operationState: freshOperationState() };
}

// Switched on with what the enhancement decided, so that the canvas and the print apply the same;
// switched off, the decisions go too (enhancing again measures again).
export function withAutoEnhance(photo: LibraryPhoto, autoEnhance: boolean, enhancement?: EnhancementRecord): LibraryPhoto {
  const { enhancement: _dropped, ...rest } = photo.operationState ?? freshOperationState();
  return { ...photo, operationState: autoEnhance && enhancement ? { ...rest, autoEnhance, enhancement } : { ...rest, autoEnhance } };
}
