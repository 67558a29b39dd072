// What the Library tab keeps beyond the photo list, for as long as the page runs: the placeholder
// cards of photos being added, the photos held only in page memory, and the phone upload. It lives
// above the panel, so that leaving the tab neither stops an import half-way nor drops the upload
// listeners while the phone server runs.
import { UPLOADED_EVENT, UPLOAD_FAILED_EVENT, UPLOAD_STARTED_EVENT, errorText, listen, safeInvoke, type Unlisten } from "../native";
import { createStore } from "../store";
import { thumbnailCache } from "../thumbnailCache";
import type { FileUploadFailedEvent, FileUploadStartedEvent, FileUploadedEvent, LibraryPhoto } from "../types";
import { limitedRunner, storeBatch } from "./batch";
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
import { forgetTileImage } from "./tileImages";

export const UPLOAD_PORT = 9181;
export const QR_CODE_DELAY_MS = 1000;
// A phone upload's placeholder that hears nothing more for this long goes: the upload has stopped.
export const PHONE_PLACEHOLDER_TIMEOUT_MS = 60_000;
// Refusals that arrive within this time of the first are told in one toast.
export const REFUSALS_BATCH_MS = 1_000;
// Photos from the phone imported within this time of the last toast about them are told together
// when it ends: a burst of a thousand gets a toast every little while, not a thousand toasts.
export const UPLOADS_TOAST_MS = 2_000;

export type PhoneStatus = "idle" | "starting" | "running";

export interface LibrarySessionState {
  placeholders: LibraryPhoto[];
  memoryPhotos: LibraryPhoto[];
  phone: { status: PhoneStatus; panelShown: boolean; qrCode: string | null };
}

// Where the session's outcomes reach the operator (the page's toasts).
export interface Notices {
  showInfo(title: string, message?: string): void;
  showError(title: string, message?: string): void;
}

export interface SessionDependencies {
  photos: PhotoStore;
  // Resolves when the data URL is an image the web view can show; rejects otherwise.
  checkImage: (dataUrl: string) => Promise<void>;
  wait: (ms: number) => Promise<void>;
}

// Where removed photos were held: the page's memory or the stored library.
export type PhotoRemoval = { removed: true; from: "memory" | "library" } | { removed: false; error: string };
export type LibraryRemoval =
  | { removed: true; from: "memory"; selectionGone: boolean }
  | { removed: true; from: "library"; count: number; selectionGone: boolean }
  | { removed: false; error: string };

type UploadPayload = Partial<FileUploadStartedEvent & FileUploadedEvent & FileUploadFailedEvent>;
type RefusedUpload = Pick<FileUploadFailedEvent, "filename" | "reason">;

// The one toast for the phone's files that the station refused, however many came at once.
export function refusedUploadsNotice(refused: RefusedUpload[]): { title: string; message: string } {
  const described = ({ filename, reason }: RefusedUpload) => `"${filename || "unknown"}" (${reason || "refused"})`;
  if (refused.length === 1) return { title: "Upload Refused", message: `Not added from the phone: ${described(refused[0])}.` };
  const shown = refused.slice(0, 3).map(described).join(", ");
  const more = refused.length > 3 ? ` and ${refused.length - 3} more` : "";
  return { title: "Uploads Refused", message: `${refused.length} photos from the phone were not added: ${shown}${more}.` };
}

// A placeholder of a phone upload is known by its file id, else its file name, else its path.
const uploadKey = (payload: UploadPayload) => payload.file_id || payload.filename || payload.file_path || "";

const NOT_AN_IMAGE = "The file is not an image";

// The bytes of a file on disk, which only the native side can read.
const nativeFileBytes = async (path: string) => base64Bytes(await safeInvoke("read_file_as_base64", { filePath: path }));

// A shown photo's bytes: its own data URL in memory mode, else its stored file.
const shownPhotoBytes = (photo: LibraryPhoto) => (photo.originalDataUrl ? Promise.resolve(dataUrlBytes(photo.originalDataUrl)) : nativeFileBytes(photo.file_path));

const PATH_CONTENT: ContentReaders<string> = { incoming: nativeFileBytes, shown: shownPhotoBytes };
const FILE_CONTENT: ContentReaders<File> = { incoming: async (file) => new Uint8Array(await file.arrayBuffer()), shown: shownPhotoBytes };

export function decodesAsImage(dataUrl: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => (image.naturalWidth > 0 ? resolve() : reject(new Error("The file is not an image")));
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
  private phoneRun = 0;
  private readonly phoneKeys = new Map<string, string>();
  private readonly phoneTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private refused: RefusedUpload[] = [];
  // The phone's uploads are imported as they are announced, at most four at a time.
  private readonly phoneImports = limitedRunner();
  // The photos imported since the last toast about them, while its time runs.
  private untold: { photos: number; memoryOnly: boolean; timer: ReturnType<typeof setTimeout> } | null = null;
  private uploadListeners: Promise<Unlisten[]> | null = null;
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
    this.stopListening();
    if (this.untold) clearTimeout(this.untold.timer);
    this.untold = null;
    this.phoneTimers.forEach((timer) => clearTimeout(timer));
    this.phoneTimers.clear();
    this.refused = [];
    this.phoneKeys.clear();
    this.memoryCounter = 0;
    this.dropping = false;
    this.phoneRun++;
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

  async startPhoneUpload(): Promise<void> {
    if (this.state.phone.status !== "idle") return;
    const run = ++this.phoneRun;
    // A stop pressed meanwhile ends this start where it stands.
    const stopped = () => run !== this.phoneRun;
    this.setPhone({ status: "starting", panelShown: true, qrCode: null });
    // Listening begins before the server can announce anything.
    this.listenForUploads();
    try {
      await safeInvoke("start_http_server", { port: UPLOAD_PORT });
      if (stopped()) return;
      this.setPhone({ status: "running" });
      this.notices?.showInfo("Mobile Upload Ready", "Server is running...");
      await this.deps.wait(QR_CODE_DELAY_MS);
      if (stopped()) return;
      const qrCode = await safeInvoke("get_server_qr_code");
      if (!stopped()) this.setPhone({ qrCode });
    } catch (error) {
      if (stopped()) return;
      this.notices?.showError("Failed to start mobile upload", errorText(error));
      this.stopListening();
      this.setPhone({ status: "idle", panelShown: false, qrCode: null });
    }
  }

  async stopPhoneUpload(): Promise<void> {
    this.phoneRun++;
    try {
      await safeInvoke("stop_http_server");
      this.notices?.showInfo("Mobile Upload Stopped", "Mobile upload server has been stopped");
    } catch {
      this.notices?.showError("Stop Server Failed", "Failed to stop mobile upload server");
    }
    this.stopListening();
    this.setPhone({ status: "idle", panelShown: false, qrCode: null });
  }

  private listenForUploads(): void {
    if (this.uploadListeners) return;
    this.uploadListeners = Promise.all([
      listen(UPLOAD_STARTED_EVENT, ({ payload }) => this.onUploadStarted(payload ?? {})),
      listen(UPLOADED_EVENT, ({ payload }) => void this.onUploaded(payload ?? {})),
      listen(UPLOAD_FAILED_EVENT, ({ payload }) => this.onUploadFailed(payload ?? {})),
    ]).catch((error) => {
      console.error("PhotoLibrary: cannot listen for phone uploads:", error);
      return [];
    });
  }

  private stopListening(): void {
    const pending = this.uploadListeners;
    this.uploadListeners = null;
    void pending?.then((unlisteners) => unlisteners.forEach((unlisten) => unlisten()));
  }

  private onUploadStarted(payload: UploadPayload): void {
    const placeholder = placeholderPhoto(payload.filename || "uploading");
    const key = uploadKey(payload);
    this.phoneKeys.set(key, placeholder.id);
    this.set({ placeholders: [placeholder, ...this.state.placeholders] });
    clearTimeout(this.phoneTimers.get(key));
    this.phoneTimers.set(
      key,
      setTimeout(() => {
        console.log("PhotoLibrary: no news of the phone upload, its placeholder goes:", placeholder.name);
        this.forgetPhonePlaceholder(key);
      }, PHONE_PLACEHOLDER_TIMEOUT_MS),
    );
  }

  private onUploadFailed(payload: UploadPayload): void {
    this.forgetPhonePlaceholder(uploadKey(payload));
    if (this.refused.length === 0) setTimeout(() => this.tellRefusals(), REFUSALS_BATCH_MS);
    this.refused.push({ filename: payload.filename ?? "", reason: payload.reason ?? "" });
  }

  private tellRefusals(): void {
    if (this.refused.length === 0) return;
    const { title, message } = refusedUploadsNotice(this.refused);
    this.refused = [];
    this.notices?.showError(title, message);
  }

  private forgetPhonePlaceholder(key: string): void {
    clearTimeout(this.phoneTimers.get(key));
    this.phoneTimers.delete(key);
    const id = this.phoneKeys.get(key);
    this.phoneKeys.delete(key);
    if (id) this.removePlaceholder(id);
  }

  // Every announced upload is imported, whether or not its placeholder is still there (one whose
  // minute ran out before its file arrived included).
  private async onUploaded(payload: UploadPayload): Promise<void> {
    // The file has arrived: its placeholder stays until it is imported, however long that takes.
    clearTimeout(this.phoneTimers.get(uploadKey(payload)));
    this.phoneTimers.delete(uploadKey(payload));
    try {
      await this.phoneImports(() => this.importUpload(payload));
    } catch (error) {
      this.notices?.showError("Upload Failed", `Failed to process uploaded photo: ${errorText(error)}`);
    } finally {
      this.forgetPhonePlaceholder(uploadKey(payload));
    }
  }

  private async importUpload(payload: UploadPayload): Promise<void> {
    if (!payload.file_path) throw new Error("the upload names no file");
    const sink = this.sink;
    if (await sink.storePath(payload.file_path, payload.filename || fileNameOf(payload.file_path))) this.tellUploaded(sink.memoryOnly);
    else this.notices?.showError("Upload Failed", "Failed to add photo to memory");
  }

  // The first photo imported after a quiet while is told at once; those that follow while its
  // toast's time runs, together at its end (one of them as the first was).
  private tellUploaded(memoryOnly: boolean): void {
    if (this.untold) {
      this.untold.photos++;
      this.untold.memoryOnly ||= memoryOnly;
      return;
    }
    this.showUploaded(1, memoryOnly);
    this.startUploadsToast();
  }

  private startUploadsToast(): void {
    const timer = setTimeout(() => {
      const untold = this.untold;
      this.untold = null;
      if (!untold || untold.photos === 0) return;
      this.showUploaded(untold.photos, untold.memoryOnly);
      this.startUploadsToast();
    }, UPLOADS_TOAST_MS);
    this.untold = { photos: 0, memoryOnly: false, timer };
  }

  private showUploaded(photos: number, memoryOnly: boolean): void {
    const where = memoryOnly ? " (memory only)" : "";
    if (photos === 1) this.notices?.showInfo("Photo Uploaded", `Photo uploaded from mobile device${where}`);
    else this.notices?.showInfo("Photos Uploaded", `${photos} photos uploaded from mobile device${where}`);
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
    try {
      await this.deps.checkImage(file.dataUrl);
    } catch (error) {
      console.error("Failed to upload photo to memory:", file.name, error);
      return false;
    }
    const photo = memoryPhoto(++this.memoryCounter, file);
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
