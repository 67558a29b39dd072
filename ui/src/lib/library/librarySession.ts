// What the Library tab keeps beyond the photo list, for as long as the page runs: the placeholder
// cards of photos being added, the photos held only in page memory, and the phone upload
// (`phoneUpload.ts`, which the session hosts). It lives
// above the panel, so that leaving the tab neither stops an import half-way nor drops the upload
// listeners while the phone server runs.
import type { Size } from "../geometry/units";
import { errorText, safeInvoke } from "../native";
import { createStore } from "../store";
import { thumbnailCache } from "../thumbnailCache";
import type { LibraryPhoto } from "../types";
import { storeBatch } from "./batch";
import { base64Bytes, dataUrlBytes, withoutDuplicates, type ContentReaders } from "./duplicates";
import { importFailureMessage } from "./importFailure";
import {
  DROP_EXTENSIONS,
  MEMORY_PREFIX,
  PICKER_EXTENSIONS,
  base64ByteLength,
  fileNameOf,
  memoryPhoto,
  mimeTypeOfPath,
  placeholderPhoto,
  withExtensions,
  type MemoryFile,
} from "./photoIntake";
import { photoStore, readAsDataUrl, type PhotoStore } from "./photoStore";
import { PhoneUpload, type PhoneState } from "./phoneUpload";
import { forgetTileImage } from "./tileImages";

export interface LibrarySessionState {
  placeholders: LibraryPhoto[];
  memoryPhotos: LibraryPhoto[];
  phone: PhoneState;
}

// Where the session's outcomes reach the operator (the page's toasts).
export interface Notices {
  showInfo(title: string, message?: string): void;
  showError(title: string, message?: string): void;
}

export interface SessionDependencies {
  photos: PhotoStore;
  // Resolves when the data URL is an image the web view can show; rejects otherwise.
  // Decodes a file held in memory: its size as it shows, or an error when it is no image.
  checkImage: (dataUrl: string) => Promise<Size<number>>;
  wait: (ms: number) => Promise<void>;
}

// Where removed photos were held: the page's memory or the stored library.
export type PhotoRemoval = { removed: true; from: "memory" | "library" } | { removed: false; error: string };
export type LibraryRemoval =
  | { removed: true; from: "memory"; selectionGone: boolean }
  | { removed: true; from: "library"; count: number; selectionGone: boolean }
  | { removed: false; error: string };

const NOT_AN_IMAGE = "The file is not an image";

// The bytes of a file on disk, which only the native side can read.
const nativeFileBytes = async (path: string) => base64Bytes(await safeInvoke("read_file_as_base64", { filePath: path }));

// A shown photo's bytes: its own data URL in memory mode, else its stored file.
const shownPhotoBytes = (photo: LibraryPhoto) => (photo.originalDataUrl ? Promise.resolve(dataUrlBytes(photo.originalDataUrl)) : nativeFileBytes(photo.file_path));

const PATH_CONTENT: ContentReaders<string> = { incoming: nativeFileBytes, shown: shownPhotoBytes };
const FILE_CONTENT: ContentReaders<File> = { incoming: async (file) => new Uint8Array(await file.arrayBuffer()), shown: shownPhotoBytes };

export function decodesAsImage(dataUrl: string): Promise<Size<number>> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () =>
      image.naturalWidth > 0
        ? resolve({ width: image.naturalWidth, height: image.naturalHeight })
        : reject(new Error("The file is not an image"));
    image.onerror = () => reject(new Error("The file is not an image"));
    image.src = dataUrl;
  });
}

// Where new photos go and shown ones are removed from: the stored library, or the page's memory
// while the library cannot be loaded. The session follows the one that the photo list's state
// chooses.
interface PhotoSink {
  readonly memoryOnly: boolean;
  // How the console names a dropped file that could not be stored.
  readonly dropFailure: string;
  shown(): LibraryPhoto[];
  // Each resolves false when the file is no image the web view can show, and rejects with the
  // native side's or the reader's error.
  storePath(path: string, name: string): Promise<boolean>;
  storeFile(file: File): Promise<boolean>;
  remove(photo: LibraryPhoto): Promise<PhotoRemoval>;
  // `selectionGone` tells whether the selected photo went with them.
  removeAll(selectedId: string | null): Promise<LibraryRemoval>;
}

const startingSession = (): LibrarySessionState => ({ placeholders: [], memoryPhotos: [], phone: { status: "idle", panelShown: false, qrCode: null } });

export class LibrarySession {
  private readonly store = createStore(startingSession());
  private notices: Notices | null = null;
  private memoryCounter = 0;
  private dropping = false;
  private readonly deps: SessionDependencies;
  private sink: PhotoSink;

  constructor(deps: Partial<SessionDependencies> = {}) {
    this.deps = {
      photos: photoStore,
      checkImage: decodesAsImage,
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      ...deps,
    };
    // Memory mode starts when the stored library cannot be loaded and ends when it can.
    const chosenSink = () => (this.deps.photos.getSnapshot().error !== null ? this.memory : this.library);
    this.sink = chosenSink();
    this.deps.photos.subscribe(() => (this.sink = chosenSink()));
  }

  private readonly library: PhotoSink = {
    memoryOnly: false,
    dropFailure: "Failed to import photo:",
    shown: () => this.deps.photos.getSnapshot().photos,
    storePath: async (path) => {
      this.deps.photos.add(await safeInvoke("import_photo_from_path", { filePath: path }));
      return true;
    },
    storeFile: async (file) => {
      await this.deps.photos.upload(file);
      return true;
    },
    // Deleted from the library with the cached images of its thumbnail.
    remove: async (photo) => {
      if (photo.thumbnail_path) {
        thumbnailCache.clearFileCache(photo.thumbnail_path);
        thumbnailCache.clearPhotoCache(photo.id);
        forgetTileImage(photo.thumbnail_path);
      }
      const outcome = await this.deps.photos.delete(photo.id);
      return outcome.deleted ? { removed: true, from: "library" } : { removed: false, error: outcome.error };
    },
    removeAll: async (selectedId) => {
      try {
        const count = await this.deps.photos.deleteAll();
        return { removed: true, from: "library", count, selectionGone: selectedId !== null };
      } catch (error) {
        console.error("Failed to delete all photos:", error);
        return { removed: false, error: errorText(error) };
      }
    },
  };

  private readonly memory: PhotoSink = {
    memoryOnly: true,
    dropFailure: "Failed to process dropped file:",
    shown: () => this.state.memoryPhotos,
    storePath: (path, name) => this.storeNativeFileInMemory(path, name),
    storeFile: (file) => this.storePageFileInMemory(file),
    remove: async (photo) => {
      this.set({ memoryPhotos: this.state.memoryPhotos.filter((held) => held.id !== photo.id) });
      return { removed: true, from: "memory" };
    },
    removeAll: async (selectedId) => {
      const selectionGone = this.state.memoryPhotos.some((photo) => photo.id === selectedId);
      this.set({ memoryPhotos: [] });
      return { removed: true, from: "memory", selectionGone };
    },
  };

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  private get state(): LibrarySessionState {
    return this.store.getSnapshot();
  }

  setNotices(notices: Notices | null): void {
    this.notices = notices;
  }

  // The library works in page memory only while the stored library cannot be loaded.
  inMemoryMode(): boolean {
    return this.sink.memoryOnly;
  }

  // The photos the operator sees: the stored library, or the page's own while in memory mode.
  shownPhotos(): LibraryPhoto[] {
    return this.sink.shown();
  }

  // Starts afresh, as at the page's start.
  reset(): void {
    this.phone.reset();
    this.memoryCounter = 0;
    this.dropping = false;
    this.store.replace(startingSession());
  }

  // --- The four ways in ------------------------------------------------------------------------

  // The native picker; answers false when it gave nothing, so that the page's chooser opens instead.
  async pickWithNativeDialog(): Promise<boolean> {
    let paths: string[];
    try {
      paths = await safeInvoke("select_photo_files");
    } catch {
      return false;
    }
    if (!Array.isArray(paths) || paths.length === 0) return false;
    const images = withExtensions(paths, PICKER_EXTENSIONS);
    if (images.length === 0) return true;
    const { kept } = await withoutDuplicates(images, fileNameOf, this.shownPhotos(), PATH_CONTENT);
    if (kept.length === 0) {
      this.notices?.showInfo("Duplicate Photos", "All selected photos already exist.");
      return true;
    }
    await this.storePaths(kept, "Failed to import photo:");
    return true;
  }

  // Files dropped on the window; a drop while another is still being stored is ignored.
  async dropPaths(paths: readonly string[]): Promise<void> {
    if (this.dropping) return;
    this.dropping = true;
    try {
      const { kept } = await withoutDuplicates(withExtensions(paths, DROP_EXTENSIONS), fileNameOf, this.shownPhotos(), PATH_CONTENT);
      if (kept.length > 0) await this.storePaths(kept, this.sink.dropFailure);
    } finally {
      this.dropping = false;
    }
  }

  // Files chosen in the page's own file chooser.
  async addPageFiles(files: readonly File[]): Promise<void> {
    const images = files.filter((file) => file.type.startsWith("image/"));
    if (images.length === 0) {
      this.notices?.showError("No valid image files", "Please select image files only.");
      return;
    }
    const { kept, skipped } = await withoutDuplicates(images, (file) => file.name, this.shownPhotos(), FILE_CONTENT);
    if (skipped.length === 1) this.notices?.showInfo("Duplicate Photo", `Photo "${skipped[0].name}" already exists and was skipped.`);
    else if (skipped.length > 1) this.notices?.showInfo("Duplicate Photos", `${skipped.length} duplicate photos were skipped.`);
    if (kept.length === 0) return;
    await this.storeBatchWithPlaceholders(kept, (file) => file.name, async (file) => {
      try {
        if (!(await this.sink.storeFile(file))) throw new Error(NOT_AN_IMAGE);
        return true;
      } catch (error) {
        this.notices?.showError("Upload Failed", importFailureMessage(file.name, errorText(error)));
        return false;
      }
    });
  }

  // --- Choosing and removing --------------------------------------------------------------------

  // Photos held in memory are not in the database.
  async recordSelection(photo: LibraryPhoto): Promise<void> {
    if (!photo.id.startsWith(MEMORY_PREFIX)) await this.deps.photos.recordSelection(photo.id);
  }

  // A shown photo removed: from page memory in memory mode, else from the library.
  removePhoto(photo: LibraryPhoto): Promise<PhotoRemoval> {
    return this.sink.remove(photo);
  }

  // Every shown photo removed; `selectionGone` tells whether the selected photo went with them.
  removeAllPhotos(selectedId: string | null): Promise<LibraryRemoval> {
    return this.sink.removeAll(selectedId);
  }

  // --- The phone upload ------------------------------------------------------------------------

  private readonly phone = new PhoneUpload({
    phone: () => this.state.phone,
    setPhone: (change) => this.setPhone(change),
    addPlaceholder: (placeholder) => this.set({ placeholders: [placeholder, ...this.state.placeholders] }),
    removePlaceholder: (id) => this.removePlaceholder(id),
    sink: () => this.sink,
    notices: () => this.notices,
    wait: (ms) => this.deps.wait(ms),
  });

  startPhoneUpload(): Promise<void> {
    return this.phone.start();
  }

  stopPhoneUpload(): Promise<void> {
    return this.phone.stop();
  }

  // --- Storing ---------------------------------------------------------------------------------

  // Native paths (picker, drop): imported into the library, or read into page memory while the
  // library cannot be loaded.
  private storePaths(paths: string[], failure: string): Promise<void> {
    return this.storeBatchWithPlaceholders(paths, fileNameOf, async (path) => {
      try {
        if (!(await this.sink.storePath(path, fileNameOf(path)))) throw new Error(NOT_AN_IMAGE);
        return true;
      } catch (error) {
        console.error(failure, path, error);
        this.notices?.showError("Import Failed", importFailureMessage(fileNameOf(path), errorText(error)));
        return false;
      }
    });
  }

  // One placeholder per item, newest batch first; each item's placeholder goes when it is done.
  private async storeBatchWithPlaceholders<T>(items: T[], nameOf: (item: T) => string, store: (item: T) => Promise<boolean>): Promise<void> {
    const placeholders = items.map((item) => placeholderPhoto(nameOf(item)));
    this.set({ placeholders: [...placeholders, ...this.state.placeholders] });
    const indexed = items.map((item, index) => ({ item, placeholder: placeholders[index].id }));
    const stored = await storeBatch(indexed, async ({ item, placeholder }) => {
      try {
        return await store(item);
      } finally {
        this.removePlaceholder(placeholder);
      }
    });
    if (stored >= 1) this.notices?.showInfo("Upload Complete", `Successfully uploaded ${stored} photos.`);
  }

  private async storePageFileInMemory(file: File): Promise<boolean> {
    try {
      const dataUrl = await readAsDataUrl(file);
      return await this.storeInMemory({ name: file.name, type: file.type || "image/jpeg", size: file.size, dataUrl });
    } catch (error) {
      console.error("Failed to upload photo to memory:", error);
      return false;
    }
  }

  // The page cannot read the disk; the native side hands it the file's bytes.
  private async storeNativeFileInMemory(path: string, name: string): Promise<boolean> {
    const base64 = await safeInvoke("read_file_as_base64", { filePath: path });
    const type = mimeTypeOfPath(path);
    return this.storeInMemory({
      name: name === "unknown" ? "unknown.jpg" : name,
      type,
      size: base64ByteLength(base64),
      dataUrl: `data:${type};base64,${base64}`,
    });
  }

  private async storeInMemory(file: MemoryFile): Promise<boolean> {
    let size: Size<number>;
    try {
      size = await this.deps.checkImage(file.dataUrl);
    } catch (error) {
      console.error("Failed to upload photo to memory:", file.name, error);
      return false;
    }
    // The size as it shows, as the library records a stored photo's, so its frame turns the same way.
    const photo = { ...memoryPhoto(++this.memoryCounter, file), ...size };
    this.set({ memoryPhotos: [...this.state.memoryPhotos, photo] });
    return true;
  }

  private removePlaceholder(id: string): void {
    this.set({ placeholders: this.state.placeholders.filter((photo) => photo.id !== id) });
  }

  private setPhone(change: Partial<LibrarySessionState["phone"]>): void {
    this.set({ phone: { ...this.state.phone, ...change } });
  }

  private set(change: Partial<LibrarySessionState>): void {
    this.store.set(change);
  }
}

export const librarySession = new LibrarySession();
