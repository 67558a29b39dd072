// The rules for photos coming into the library: which files are taken, which are duplicates, the
// placeholder cards that stand for photos being added, and the page's own photo records.
import { freshOperationState, type LibraryPhoto, type PhotoRecord } from "../types";

// The picker takes ".tif"; a drop does not. Both take the HEIC/HEIF photos of phones.
export const PICKER_EXTENSIONS = ["jpg", "jpeg", "png", "gif", "bmp", "webp", "tif", "tiff", "heic", "heif"] as const;
export const DROP_EXTENSIONS = ["jpg", "jpeg", "png", "gif", "bmp", "webp", "tiff", "heic", "heif"] as const;

// The text after the last ".", lower-cased; "" when there is none.
function extensionOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

// The text after the last "/" or "\", or "unknown" when that is empty.
export function fileNameOf(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name || "unknown";
}

export function withExtensions(paths: readonly string[], extensions: readonly string[]): string[] {
  return paths.filter((path) => extensions.includes(extensionOf(path)));
}

const EMPTY_PHOTO_FIELDS = {
  dataUrl: "",
  originalDataUrl: "",
  thumbnailDataUrl: "",
  file_size: 0,
  last_selected_time: null,
  print_count: 0,
  last_print_time: null,
  print_score: null,
  width: 0,
  height: 0,
  format: "jpeg",
  file_path: "",
  thumbnail_path: "",
};

const PLACEHOLDER_PREFIX = "pending_";
export const MEMORY_PREFIX = "memory_";

export function placeholderId(now = Date.now(), random = Math.random): string {
  const suffix = Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join("");
  return `${PLACEHOLDER_PREFIX}${now}_${suffix}`;
}

// A card that stands for a photo while it is being added.
export function placeholderPhoto(name: string): LibraryPhoto {
  return {
    ...EMPTY_PHOTO_FIELDS,
    id: placeholderId(),
    name,
    operationState: freshOperationState(),
    upload_time: new Date().toISOString(),
    isPlaceholder: true,
  };
}

export function libraryPhotoFromRecord(record: PhotoRecord): LibraryPhoto {
  return {
    id: record.id,
    name: record.original_name,
    dataUrl: "",
    originalDataUrl: "",
    thumbnailDataUrl: "",
    operationState: freshOperationState(),
    file_size: record.file_size,
    upload_time: record.upload_time,
    last_selected_time: record.last_selected_time,
    print_count: record.print_count,
    last_print_time: record.last_print_time,
    print_score: record.print_score,
    width: record.width,
    height: record.height,
    format: record.format,
    file_path: record.file_path,
    thumbnail_path: record.thumbnail_path,
  };
}

// A photo held only in the page: its image is its own data URL.
export interface MemoryFile {
  name: string;
  type: string;
  size: number;
  dataUrl: string;
}

export function memoryPhoto(number: number, file: MemoryFile, now = new Date()): LibraryPhoto {
  return {
    ...EMPTY_PHOTO_FIELDS,
    id: `${MEMORY_PREFIX}${number}`,
    name: file.name,
    dataUrl: file.dataUrl,
    originalDataUrl: file.dataUrl,
    thumbnailDataUrl: file.dataUrl,
    operationState: freshOperationState(),
    file_size: file.size,
    upload_time: now.toISOString(),
    format: subtypeOf(file.type),
  };
}

// The MIME type's subtype, "jpeg" when there is none.
export function subtypeOf(mimeType: string): string {
  const slash = mimeType.indexOf("/");
  const subtype = slash < 0 ? "" : mimeType.slice(slash + 1);
  return subtype || "jpeg";
}

const MIME_BY_EXTENSION: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  bmp: "image/bmp",
  webp: "image/webp",
  tif: "image/tiff",
  tiff: "image/tiff",
  heic: "image/heic",
  heif: "image/heif",
};

// A native file's content type, judged by its name as a file chooser does; "image/jpeg" otherwise.
export function mimeTypeOfPath(path: string): string {
  return MIME_BY_EXTENSION[extensionOf(path)] ?? "image/jpeg";
}

// The number of bytes a Base64 text stands for.
export function base64ByteLength(base64: string): number {
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((base64.length * 3) / 4) - padding);
}
