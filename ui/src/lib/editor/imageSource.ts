// Where the editor and the canvas find a photo's image: its own data URLs, the stored thumbnail,
// or the stored file itself, read through the native side (nothing serves stored files to the
// page by address).
import { isImageDataUrl } from "./edits";
import { loadImageElement, releaseCanvas, scaledCanvas } from "../imaging/imageOps";
import { invoke } from "../native";
import { loadThumbnail } from "../thumbnailCache";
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
const mimeTypeOfFormat = (format: string | null | undefined): string => MIME_TYPES[(format ?? "").toLowerCase()] ?? "image/jpeg";

// The stored file as a data URL, or null when the photo has none or it cannot be read.
async function readPhotoFile(photo: Pick<LibraryPhoto, "file_path" | "format">): Promise<string | null> {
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

type OwnImages = Pick<LibraryPhoto, "dataUrl" | "thumbnailDataUrl" | "originalDataUrl" | "operationState">;

// The first of the photo's own data URLs, or null: the image it shows ("shown"), or the one it
// was selected with, before any crop ("unedited"), which the editor draws the edits on.
export function ownImageOf(photo: OwnImages, use: "shown" | "unedited" = "shown"): string | null {
  const shown = use === "unedited" && photo.operationState?.cropRect ? "" : photo.dataUrl;
  return [shown, photo.thumbnailDataUrl, photo.originalDataUrl].find(isImageDataUrl) ?? null;
}

export interface ImageReaders {
  loadThumbnail?: (path: string) => Promise<string | null>;
  readFile?: (photo: LibraryPhoto) => Promise<string | null>;
  // A copy of the stored file with its transparency, which the thumbnail has lost; tried before
  // the thumbnail where given.
  loadTransparentCopy?: (photo: LibraryPhoto) => Promise<string | null>;
  // A photo with a thumbnail shows it or nothing: one that cannot be read is not passed over for
  // the stored file, and a failure of its reader is the caller's.
  thumbnailOnly?: boolean;
}

// Which image of a photo shows, the one answer for the whole page: one of its own data URLs, else
// (where asked) the copy with its transparency, else its stored thumbnail, else its stored file;
// null when it has none. A failure of the stored file's reader is the caller's.
export async function getBestImageSource(photo: LibraryPhoto, readers: ImageReaders = {}): Promise<string | null> {
  const own = ownImageOf(photo);
  if (own) return own;
  const { loadThumbnail: thumbnailOf = loadThumbnail, readFile = readPhotoFile, loadTransparentCopy, thumbnailOnly = false } = readers;
  const copy = loadTransparentCopy ? await loadTransparentCopy(photo).catch(() => null) : null;
  if (isImageDataUrl(copy)) return copy;
  if (photo.thumbnail_path && thumbnailOnly) return thumbnailOf(photo.thumbnail_path);
  if (photo.thumbnail_path) {
    try {
      const thumbnail = await thumbnailOf(photo.thumbnail_path);
      if (!thumbnail) throw new Error("Empty thumbnail data");
      return thumbnail;
    } catch (error) {
      console.error("Failed to load image from thumbnail file:", error);
    }
  }
  return readFile(photo);
}

// The photo as it was before any crop: its shown image is the one it was selected with, or its
// own unedited data (a photo kept in memory), or none, so that the thumbnail is read again.
export function uneditedView(photo: LibraryPhoto): LibraryPhoto {
  return { ...photo, dataUrl: ownImageOf(photo, "unedited") ?? "" };
}

// The photo as selected, with the image the editor and the canvas show as its own; a copy with its
// transparency is kept as its unedited image too, which the edits start from. A photo with no
// image is taken as it is.
export async function withShownImage(photo: LibraryPhoto, loadTransparentCopy = transparentCopyOf): Promise<LibraryPhoto> {
  if (isImageDataUrl(photo.dataUrl)) return photo;
  let copied = false;
  const copyOf = async (stored: LibraryPhoto) => {
    const copy = await loadTransparentCopy(stored);
    copied = isImageDataUrl(copy);
    return copy;
  };
  const image = await getBestImageSource(photo, { loadTransparentCopy: copyOf }).catch(() => null);
  if (!image) return photo;
  return copied ? { ...photo, dataUrl: image, thumbnailDataUrl: image } : { ...photo, dataUrl: image };
}
