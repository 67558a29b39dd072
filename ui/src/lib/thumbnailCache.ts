// The stored photos' thumbnails as data URLs, read through the native side and kept for a day, so
// that switching tabs and redrawing do not read the files again; and at most THUMBNAIL_CACHE_BYTES
// of them, the least recently used going first: a thumbnail's text is about half a megabyte, and a
// library of thousands scrolled end to end would otherwise keep gigabytes.
import { ByteBoundedCache } from "./byteBoundedCache";
import { invoke } from "./native";

export const THUMBNAIL_LIFETIME_MS = 24 * 60 * 60 * 1000;
// About a hundred thumbnails of a camera's photos; the library's tiles keep small copies of their own.
const THUMBNAIL_CACHE_BYTES = 48 * 1024 * 1024;
const THUMBNAIL_CLEANUP_INTERVAL_MS = 5 * 60 * 1000;

interface Entry {
  dataUrl: string;
  storedAt: number;
  base64Length: number;
}

export class ThumbnailCache {
  private readonly entries: ByteBoundedCache<string, Entry>;
  private cleanupTimer: ReturnType<typeof setInterval> | null = null;

  constructor(maxBytes = THUMBNAIL_CACHE_BYTES) {
    this.entries = new ByteBoundedCache(maxBytes);
  }

  // The thumbnail at `path` as a JPEG data URL, or null when it is empty or cannot be read.
  async getThumbnailFromFile(path: string): Promise<string | null> {
    const cached = this.entries.get(path);
    if (cached) {
      if (!this.expired(cached, Date.now())) return cached.dataUrl;
      this.entries.delete(path);
    }
    try {
      const base64 = await invoke("read_file_as_base64", { filePath: path });
      if (!base64) {
        console.warn("Thumbnail file is empty:", path);
        return null;
      }
      const dataUrl = `data:image/jpeg;base64,${base64}`;
      this.entries.set(path, { dataUrl, storedAt: Date.now(), base64Length: base64.length }, base64.length);
      this.startCleanup();
      return dataUrl;
    } catch (error) {
      console.error("Failed to load thumbnail from file:", path, error);
      return null;
    }
  }

  clearFileCache(path: string): void {
    this.entries.delete(path);
  }

  // One of the cache's named operations, which the library calls when a photo goes: nothing is
  // cached by photo id, so it forgets nothing.
  clearPhotoCache(_photoId: string): void {}

  // Stops the clean-up and forgets every thumbnail.
  destroy(): void {
    if (this.cleanupTimer !== null) clearInterval(this.cleanupTimer);
    this.cleanupTimer = null;
    this.entries.clear();
  }

  private expired(entry: Entry, now: number): boolean {
    return now - entry.storedAt >= THUMBNAIL_LIFETIME_MS;
  }

  // The periodic clean-up runs only while something is cached, so a destroyed cache that is used
  // again starts it afresh.
  private startCleanup(): void {
    if (this.cleanupTimer !== null) return;
    this.cleanupTimer = setInterval(() => {
      const now = Date.now();
      this.entries.deleteWhere((entry) => this.expired(entry, now));
    }, THUMBNAIL_CLEANUP_INTERVAL_MS);
  }
}

export const thumbnailCache = new ThumbnailCache();

// A stored thumbnail through the page's one cache.
export const loadThumbnail = (path: string): Promise<string | null> => thumbnailCache.getThumbnailFromFile(path);

export function cleanupThumbnailCache(): void {
  thumbnailCache.destroy();
}
