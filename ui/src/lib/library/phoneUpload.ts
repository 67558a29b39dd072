// The phone upload of the Library tab: the upload server started and stopped, its QR code, the
// placeholders of the files the phone announces (each gone when its file is imported, refused, or
// heard of no more for a minute), the refusals told in one toast, and the imports told together
// while a burst comes in. The library session hosts it: its state, its placeholders and where a
// photo is stored.
import { UPLOADED_EVENT, UPLOAD_FAILED_EVENT, UPLOAD_STARTED_EVENT, errorText, listen, safeInvoke, type Unlisten } from "../native";
import type { FileUploadFailedEvent, FileUploadStartedEvent, FileUploadedEvent, LibraryPhoto } from "../types";
import { limitedRunner } from "./batch";
import { fileNameOf, placeholderPhoto } from "./photoIntake";

const UPLOAD_PORT = 9181;
const QR_CODE_DELAY_MS = 1000;
// A phone upload's placeholder that hears nothing more for this long goes: the upload has stopped.
export const PHONE_PLACEHOLDER_TIMEOUT_MS = 60_000;
// Refusals that arrive within this time of the first are told in one toast.
export const REFUSALS_BATCH_MS = 1_000;
// Photos from the phone imported within this time of the last toast about them are told together
// when it ends: a burst of a thousand gets a toast every little while, not a thousand toasts.
export const UPLOADS_TOAST_MS = 2_000;

type PhoneStatus = "idle" | "starting" | "running";

export interface PhoneState {
  status: PhoneStatus;
  panelShown: boolean;
  qrCode: string | null;
}

// What the upload needs of the session that hosts it.
interface PhoneUploadHost {
  phone(): PhoneState;
  setPhone(change: Partial<PhoneState>): void;
  addPlaceholder(placeholder: LibraryPhoto): void;
  removePlaceholder(id: string): void;
  // Where a photo goes now: the stored library, or page memory while it cannot be loaded.
  sink(): { memoryOnly: boolean; storePath(path: string, name: string): Promise<boolean> };
  // Where the outcomes reach the operator (the page's toasts), when anywhere.
  notices(): { showInfo(title: string, message?: string): void; showError(title: string, message?: string): void } | null;
  wait(ms: number): Promise<void>;
}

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

export class PhoneUpload {
  private run = 0;
  private readonly keys = new Map<string, string>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private refused: RefusedUpload[] = [];
  // The phone's uploads are imported as they are announced, at most four at a time.
  private readonly imports = limitedRunner();
  // The photos imported since the last toast about them, while its time runs.
  private untold: { photos: number; memoryOnly: boolean; timer: ReturnType<typeof setTimeout> } | null = null;
  private uploadListeners: Promise<Unlisten[]> | null = null;

  constructor(private readonly host: PhoneUploadHost) {}

  // Starts afresh, as at the page's start: listening stops, every timer goes.
  reset(): void {
    this.stopListening();
    if (this.untold) clearTimeout(this.untold.timer);
    this.untold = null;
    this.timers.forEach((timer) => clearTimeout(timer));
    this.timers.clear();
    this.refused = [];
    this.keys.clear();
    this.run++;
  }

  async start(): Promise<void> {
    if (this.host.phone().status !== "idle") return;
    const run = ++this.run;
    // A stop pressed meanwhile ends this start where it stands.
    const stopped = () => run !== this.run;
    this.host.setPhone({ status: "starting", panelShown: true, qrCode: null });
    // Listening begins before the server can announce anything.
    this.listenForUploads();
    try {
      await safeInvoke("start_http_server", { port: UPLOAD_PORT });
      if (stopped()) return;
      this.host.setPhone({ status: "running" });
      this.host.notices()?.showInfo("Mobile Upload Ready", "Server is running...");
      await this.host.wait(QR_CODE_DELAY_MS);
      if (stopped()) return;
      const qrCode = await safeInvoke("get_server_qr_code");
      if (!stopped()) this.host.setPhone({ qrCode });
    } catch (error) {
      if (stopped()) return;
      this.host.notices()?.showError("Failed to start mobile upload", errorText(error));
      this.stopListening();
      this.host.setPhone({ status: "idle", panelShown: false, qrCode: null });
    }
  }

  async stop(): Promise<void> {
    this.run++;
    try {
      await safeInvoke("stop_http_server");
      this.host.notices()?.showInfo("Mobile Upload Stopped", "Mobile upload server has been stopped");
    } catch {
      this.host.notices()?.showError("Stop Server Failed", "Failed to stop mobile upload server");
    }
    this.stopListening();
    this.host.setPhone({ status: "idle", panelShown: false, qrCode: null });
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
    this.keys.set(key, placeholder.id);
    this.host.addPlaceholder(placeholder);
    clearTimeout(this.timers.get(key));
    this.timers.set(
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
    this.host.notices()?.showError(title, message);
  }

  private forgetPhonePlaceholder(key: string): void {
    clearTimeout(this.timers.get(key));
    this.timers.delete(key);
    const id = this.keys.get(key);
    this.keys.delete(key);
    if (id) this.host.removePlaceholder(id);
  }

  // Every announced upload is imported, whether or not its placeholder is still there (one whose
  // minute ran out before its file arrived included).
  private async onUploaded(payload: UploadPayload): Promise<void> {
    // The file has arrived: its placeholder stays until it is imported, however long that takes.
    clearTimeout(this.timers.get(uploadKey(payload)));
    this.timers.delete(uploadKey(payload));
    try {
      await this.imports(() => this.importUpload(payload));
    } catch (error) {
      this.host.notices()?.showError("Upload Failed", `Failed to process uploaded photo: ${errorText(error)}`);
    } finally {
      this.forgetPhonePlaceholder(uploadKey(payload));
    }
  }

  private async importUpload(payload: UploadPayload): Promise<void> {
    if (!payload.file_path) throw new Error("the upload names no file");
    const sink = this.host.sink();
    if (await sink.storePath(payload.file_path, payload.filename || fileNameOf(payload.file_path))) this.tellUploaded(sink.memoryOnly);
    else this.host.notices()?.showError("Upload Failed", "Failed to add photo to memory");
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
    if (photos === 1) this.host.notices()?.showInfo("Photo Uploaded", `Photo uploaded from mobile device${where}`);
    else this.host.notices()?.showInfo("Photos Uploaded", `${photos} photos uploaded from mobile device${where}`);
  }
}
