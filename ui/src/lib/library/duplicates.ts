// Which incoming photos are already in the library. A name alone says little (every camera writes
// IMG_0001.jpg), so a photo is a duplicate only when a shown photo has its name (ignoring case) and
// the very same bytes: the same size, then the same SHA-256 hash. Bytes are read only for names
// that match, and the library's own copy only when the sizes agree. A photo the library keeps as a
// converted copy (a TIFF or HEIF stored as PNG or JPEG) has other bytes than its original, so
// importing that original again stores it again: one copy too many, never a photo kept out.
import type { LibraryPhoto } from "../types";

export interface ContentReaders<T> {
  // The incoming photo's bytes.
  incoming: (item: T) => Promise<Uint8Array>;
  // A shown photo's bytes (its stored file, or its data URL in memory mode).
  shown: (photo: LibraryPhoto) => Promise<Uint8Array>;
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>);
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// The bytes a Base64 text stands for.
export function base64Bytes(base64: string): Uint8Array {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// The bytes of a data URL's Base64 part.
export const dataUrlBytes = (dataUrl: string): Uint8Array => base64Bytes(dataUrl.slice(dataUrl.indexOf(",") + 1));

// Whether the incoming bytes are those of one of the same-named photos. Anything that cannot be
// read counts as different: better a second copy than a photo that never enters.
async function isCopyOf(bytes: Uint8Array, namesakes: readonly LibraryPhoto[], readShown: (photo: LibraryPhoto) => Promise<Uint8Array>): Promise<boolean> {
  let hash: string | null = null;
  for (const photo of namesakes) {
    try {
      const stored = await readShown(photo);
      if (stored.length !== bytes.length) continue;
      hash ??= await sha256Hex(bytes);
      if ((await sha256Hex(stored)) === hash) return true;
    } catch {
      // Unreadable: not known to be the same.
    }
  }
  return false;
}

// The incoming items split into those to store and the copies of shown photos.
export async function withoutDuplicates<T>(
  items: readonly T[],
  nameOf: (item: T) => string,
  shown: readonly LibraryPhoto[],
  read: ContentReaders<T>,
): Promise<{ kept: T[]; skipped: T[] }> {
  const byName = new Map<string, LibraryPhoto[]>();
  for (const photo of shown) {
    const key = photo.name.toLowerCase();
    byName.set(key, [...(byName.get(key) ?? []), photo]);
  }
  const kept: T[] = [];
  const skipped: T[] = [];
  for (const item of items) {
    const namesakes = byName.get(nameOf(item).toLowerCase()) ?? [];
    let copy = false;
    if (namesakes.length > 0) {
      try {
        const bytes = await read.incoming(item);
        // A stored photo's recorded size spares reading its file when it cannot be the same.
        const sameSize = namesakes.filter((photo) => !(photo.file_size > 0) || photo.file_size === bytes.length);
        copy = await isCopyOf(bytes, sameSize, read.shown);
      } catch {
        copy = false;
      }
    }
    (copy ? skipped : kept).push(item);
  }
  return { kept, skipped };
}
