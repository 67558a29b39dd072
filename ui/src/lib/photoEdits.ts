// What the main page does to the photo it holds as selected. The library's own list keeps the
// unedited photo, so choosing a photo again starts from its stored state.
import { freshOperationState, type Adjustments, type CropRect, type EnhancementRecord, type LibraryPhoto } from "./types";

export const isImageDataUrl = (text: unknown): text is string => typeof text === "string" && text.startsWith("data:");

// The photo with an image the editor and the canvas can show: its own data URL, else its stored
// thumbnail; without either it is taken as it is. The thumbnail has lost a photo's transparency: a
// photo whose stored file has some is shown from a copy of that file with it (`loadTransparentCopy`,
// null for a file without), kept as its own unedited image too, which the edits start from.
export async function withDisplayImage(
  photo: LibraryPhoto,
  loadThumbnail: (path: string) => Promise<string | null>,
  loadTransparentCopy: (photo: LibraryPhoto) => Promise<string | null> = async () => null,
): Promise<LibraryPhoto> {
  if (isImageDataUrl(photo.dataUrl) || !photo.thumbnail_path) return photo;
  const copy = await loadTransparentCopy(photo).catch(() => null);
  if (isImageDataUrl(copy)) return { ...photo, dataUrl: copy, thumbnailDataUrl: copy };
  try {
    const dataUrl = await loadThumbnail(photo.thumbnail_path);
    return dataUrl ? { ...photo, dataUrl } : photo;
  } catch {
    return photo;
  }
}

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
