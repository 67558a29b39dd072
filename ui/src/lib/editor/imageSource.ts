// Where the editor and the canvas find a photo's image: its own data URLs, the stored thumbnail,
// or the stored file itself, read through the native side (nothing serves stored files to the
// page by address).
import { isImageDataUrl } from "../photoEdits";
import { loadImageElement, releaseCanvas, scaledCanvas } from "../imaging/imageOps";
import { invoke } from "../native";
import type { LibraryPhoto } from "../types";

const MIME_TYPES: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  webp: "image/webp",
  gif: "image/gif",
  bmp: "image/bmp",
  tif: "image/tiff",
  tiff: "image/tiff",
};

// The data URL type of a stored file's format; an unknown format is taken for JPEG.
export const mimeTypeOfFormat = (format: string | null | undefined): string => MIME_TYPES[(format ?? "").toLowerCase()] ?? "image/jpeg";

// The stored file as a data URL, or null when the photo has none or it cannot be read.
export async function readPhotoFile(photo: Pick<LibraryPhoto, "file_path" | "format">): Promise<string | null> {
  if (!photo.file_path) return null;
  try {
    const base64 = await invoke("read_file_as_base64", { filePath: photo.file_path });
    return base64 ? `data:${mimeTypeOfFormat(photo.format)};base64,${base64}` : null;
  } catch (error) {
    console.error("Failed to load image from original file:", error);
    return null;
  }
}

// The stored thumbnail lays a photo's transparency on white (it is a JPEG, 1,500 pixels on its
// longer side); the stored file of these formats may hold transparency (a TIFF or HEIF photo with
// transparency is stored as a PNG copy).
const THUMBNAIL_SIDE = 1500;
const MAY_HOLD_TRANSPARENCY = new Set(["png", "webp", "gif"]);

// A stored photo's file brought down to the thumbnail's size with its transparency, as a PNG data
// URL, so that the editor's edits leave its transparent pixels showing the page, as the print does;
// null when the file cannot hold transparency or has none (the thumbnail shows it as well), or
// cannot be read.
export async function transparentCopyOf(photo: Pick<LibraryPhoto, "file_path" | "format">): Promise<string | null> {
  if (!MAY_HOLD_TRANSPARENCY.has((photo.format ?? "").toLowerCase())) return null;
  const file = await readPhotoFile(photo);
  if (!file) return null;
  const canvas = scaledCanvas(await loadImageElement(file), THUMBNAIL_SIDE);
  if (!canvas) return null;
  try {
    const pixels = canvas.getContext("2d")?.getImageData(0, 0, canvas.width, canvas.height).data ?? [];
    let transparent = false;
    for (let i = 3; i < pixels.length && !transparent; i += 4) transparent = pixels[i] !== 255;
    const copy = transparent ? canvas.toDataURL("image/png") : null;
    return copy?.startsWith("data:image/png") ? copy : null;
  } finally {
    releaseCanvas(canvas);
  }
}

// The first of the photo's own data URLs, or null.
export function ownImageDataUrl(photo: Pick<LibraryPhoto, "dataUrl" | "thumbnailDataUrl" | "originalDataUrl">): string | null {
  return [photo.dataUrl, photo.thumbnailDataUrl, photo.originalDataUrl].find(isImageDataUrl) ?? null;
}

// The best image the photo has: one of its own data URLs, else its stored file.
export async function getBestImageSource(photo: LibraryPhoto): Promise<string | null> {
  return ownImageDataUrl(photo) ?? (await readPhotoFile(photo));
}

// The photo as it was before any crop: its shown image is the one it was selected with, or its
// own unedited data (a photo kept in memory), or none, so that the thumbnail is read again.
export function uneditedView(photo: LibraryPhoto): LibraryPhoto {
  const cropped = !!photo.operationState?.cropRect;
  const dataUrl = [cropped ? "" : photo.dataUrl, photo.thumbnailDataUrl, photo.originalDataUrl].find(isImageDataUrl) ?? "";
  return { ...photo, dataUrl };
}

// The image the canvas shows for a photo without a data URL of its own: the stored thumbnail, else
// the stored file.
export async function findShownImage(photo: LibraryPhoto, loadThumbnail: (path: string) => Promise<string | null>): Promise<string | null> {
  const own = ownImageDataUrl(photo);
  if (own) return own;
  if (photo.thumbnail_path) {
    try {
      const thumbnail = await loadThumbnail(photo.thumbnail_path);
      if (!thumbnail) throw new Error("Empty thumbnail data");
      return thumbnail;
    } catch (error) {
      console.error("Failed to load image from thumbnail file:", error);
    }
  }
  return readPhotoFile(photo);
}
