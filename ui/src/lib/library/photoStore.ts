// The library's photos as the page holds them for the whole process: loaded from the database
// once, then kept in step with every photo added or removed, so that a Library panel shown again
// (or a phone upload that arrives while another tab is shown) finds the list without loading it.
import { errorText, failureMessage, safeInvoke } from "../native";
import { createStore } from "../store";
import type { LibraryPhoto, PhotoRecord } from "../types";
import { libraryPhotoFromRecord, subtypeOf } from "./photoIntake";

interface PhotoListState {
  photos: LibraryPhoto[];
  isLoading: boolean;
  // Why the list could not be loaded; while it is set the library works in page memory.
  error: string | null;
}

const startingList = (): PhotoListState => ({ photos: [], isLoading: true, error: null });

export class PhotoStore {
  private readonly store = createStore(startingList());
  private loaded = false;
  private inFlight: Promise<void> | null = null;
  private loadTicket = 0;

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  private get state(): PhotoListState {
    return this.store.getSnapshot();
  }

  // Loads the list unless it is already held or on its way.
  ensureLoaded(): Promise<void> {
    if (this.loaded) return Promise.resolve();
    return this.inFlight ?? this.load();
  }

  // Forgets the held list and loads it again from the database.
  refresh(): Promise<void> {
    this.loaded = false;
    return this.load();
  }

  // Puts a stored photo first, unless a photo with its id is already there.
  add(record: PhotoRecord): void {
    if (this.state.photos.some((photo) => photo.id === record.id)) return;
    this.set({ photos: [libraryPhotoFromRecord(record), ...this.state.photos] });
  }

  // Stores a file of the page's file chooser; answers the stored record, or throws the command's
  // error.
  async upload(file: File): Promise<PhotoRecord> {
    try {
      const dataUrl = await readAsDataUrl(file);
      const comma = dataUrl.indexOf(",");
      const data = comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
      const record = await safeInvoke("upload_photo", { request: { original_name: file.name, data, format: subtypeOf(file.type) } });
      this.add(record);
      return record;
    } catch (error) {
      console.error("Failed to upload photo:", error);
      throw error;
    }
  }

  // Takes the photo out of the list and deletes it; a failed deletion puts it back where it was.
  async delete(photoId: string): Promise<{ deleted: true } | { deleted: false; error: string }> {
    const index = this.state.photos.findIndex((photo) => photo.id === photoId);
    const removed = index < 0 ? null : this.state.photos[index];
    if (removed) this.set({ photos: this.state.photos.filter((photo) => photo.id !== photoId) });
    try {
      await safeInvoke("delete_photo", { photoId });
      return { deleted: true };
    } catch (error) {
      console.error("Failed to delete photo from database:", error);
      if (removed && !this.state.photos.some((photo) => photo.id === photoId)) {
        const photos = [...this.state.photos];
        photos.splice(Math.min(index, photos.length), 0, removed);
        this.set({ photos });
      }
      return { deleted: false, error: errorText(error) };
    }
  }

  // Deletes every stored photo and loads the list again; answers how many went, or throws the
  // command's error.
  async deleteAll(): Promise<number> {
    const count = await safeInvoke("delete_all_photos");
    await this.refresh();
    return count;
  }

  async recordSelection(photoId: string): Promise<boolean> {
    try {
      await safeInvoke("record_photo_selection", { photoId });
      return true;
    } catch (error) {
      console.error("Failed to record photo selection:", error);
      return false;
    }
  }

  // Starts afresh, as at the page's start.
  reset(): void {
    this.loaded = false;
    this.inFlight = null;
    this.loadTicket++;
    this.store.replace(startingList());
  }

  private load(): Promise<void> {
    const ticket = ++this.loadTicket;
    this.set({ isLoading: true, error: null });
    const run = (async () => {
      try {
        const library = await safeInvoke("get_all_photos");
        const photos = (Array.isArray(library?.photos) ? library.photos : []).map(libraryPhotoFromRecord);
        if (ticket !== this.loadTicket) return;
        this.loaded = true;
        this.set({ photos, isLoading: false });
        console.log(`Loaded ${photos.length} photos from database (file paths only)`);
      } catch (error) {
        console.error("Failed to load photos:", error);
        if (ticket === this.loadTicket) this.set({ error: failureMessage(error), isLoading: false });
      } finally {
        if (ticket === this.loadTicket) this.inFlight = null;
      }
    })();
    this.inFlight = run;
    return run;
  }

  private set(change: Partial<PhotoListState>): void {
    this.store.set(change);
  }
}

export function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read"));
    reader.readAsDataURL(blob);
  });
}

export const photoStore = new PhotoStore();
