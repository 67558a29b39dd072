// The page's way to the native side: the bridge the shell injects as window.__VELMORA__. Every
// command the page calls is named here with its arguments and its answer, and every event it
// listens for with its payload.

import type {
  FileUploadFailedEvent,
  FileUploadStartedEvent,
  FileUploadedEvent,
  FrameSizeCreateRequest,
  FrameSizeRecord,
  FrameSizeUpdateRequest,
  MatBoardCreateRequest,
  MatBoardRecord,
  MatBoardUpdateRequest,
  PhotoLibraryRecord,
  PhotoRecord,
  PhotoUploadRequest,
  PrintRecordRequest,
  PrintSettings,
  PrinterInfo,
  UploadedFile,
} from "./types";

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface VelmoraBridge {
  invoke<T = unknown>(command: string, args?: object | ArrayBuffer | ArrayBufferView): Promise<T>;
  listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __VELMORA__?: VelmoraBridge;
  }
}

// The events the native side sends: files dragged over the window, dragged out again and dropped
// on it (the shell), and a phone's file announced, saved, and refused after it was announced (the
// upload server).
export const DRAG_ENTER = "velmora://drag-enter";
export const DRAG_LEAVE = "velmora://drag-leave";
export const DRAG_DROP = "velmora://drag-drop";
export const UPLOAD_STARTED_EVENT = "file-upload-started";
export const UPLOADED_EVENT = "file-uploaded";
export const UPLOAD_FAILED_EVENT = "file-upload-failed";

// The paths of the files dragged and where the pointer is, in the window's pixels.
export interface FileDrag {
  paths: string[];
  position: { x: number; y: number };
}

// Event name -> its payload as the native side sends it. Scripts of the page may emit any event
// with any payload too (the event plug-in), so a listener still checks the fields it uses.
export interface Events {
  [DRAG_ENTER]: FileDrag;
  [DRAG_LEAVE]: Record<string, never>;
  [DRAG_DROP]: FileDrag;
  [UPLOAD_STARTED_EVENT]: FileUploadStartedEvent;
  [UPLOADED_EVENT]: FileUploadedEvent;
  [UPLOAD_FAILED_EVENT]: FileUploadFailedEvent;
}

export type EventName = keyof Events;
// The attribute that makes an element move the window when dragged.
export const DRAG_REGION_ATTRIBUTE = "data-velmora-drag-region";

type NoArgs = Record<string, never>;

// A print that went out: null, or held when the printer was stopped before it came (it waits until
// the printer is started again), with the printer's words on why.
export type PrintAnswer = null | { held: true; reason: string };

// Command name -> [arguments, answer].
export interface Commands {
  print_photo_cross_platform: [{ imageBase64: string; settings: PrintSettings }, PrintAnswer];
  get_printers_cross_platform: [NoArgs, PrinterInfo[]];
  get_default_printer_cross_platform: [NoArgs, PrinterInfo | null];
  is_printer_available_cross_platform: [{ printerName: string }, boolean];
  get_platform_info: [NoArgs, string];
  minimize_window: [NoArgs, null];
  toggle_maximize: [NoArgs, null];
  close_window: [NoArgs, null];
  set_window_decorations: [{ decorations: boolean }, null];
  get_current_platform: [NoArgs, string];
  read_file_as_base64: [{ filePath: string }, string];
  select_icc_file: [NoArgs, string | null];
  start_http_server: [{ port: number }, string];
  get_server_qr_code: [NoArgs, string];
  get_uploaded_files: [NoArgs, UploadedFile[]];
  stop_http_server: [NoArgs, null];
  open_external_url: [{ url: string }, null];
  init_photo_database: [NoArgs, null];
  get_all_photos: [NoArgs, PhotoLibraryRecord];
  upload_photo: [{ request: PhotoUploadRequest }, PhotoRecord];
  delete_photo: [{ photoId: string }, null];
  delete_all_photos: [NoArgs, number];
  record_photo_selection: [{ photoId: string }, null];
  record_print_operation: [{ request: PrintRecordRequest }, null];
  check_thumbnail_file: [{ thumbnailPath: string }, boolean];
  debug_photo_paths: [NoArgs, string[]];
  get_debug_info: [NoArgs, string];
  select_photo_files: [NoArgs, string[]];
  import_photo_from_path: [{ filePath: string }, PhotoRecord];
  get_printer_dpi_cross_platform: [{ printerName: string }, [number, number]];
  get_all_frame_sizes: [NoArgs, FrameSizeRecord[]];
  create_frame_size: [{ request: FrameSizeCreateRequest }, FrameSizeRecord];
  update_frame_size: [{ request: FrameSizeUpdateRequest }, FrameSizeRecord];
  delete_frame_size: [{ id: string }, null];
  get_all_mat_boards: [NoArgs, MatBoardRecord[]];
  create_mat_board: [{ request: MatBoardCreateRequest }, MatBoardRecord];
  update_mat_board: [{ request: MatBoardUpdateRequest }, MatBoardRecord];
  delete_mat_board: [{ id: string }, null];
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C][0];
export type CommandResult<C extends CommandName> = Commands[C][1];

function bridge(): VelmoraBridge {
  const found = window.__VELMORA__;
  if (!found) throw new Error("The native bridge is not available");
  return found;
}

// True when the shell's bridge is in the page (it is absent in a plain browser and in unit tests).
export function hasBridge(): boolean {
  return typeof window !== "undefined" && window.__VELMORA__ !== undefined;
}

// A command name with its argument object; a command without arguments may leave the object out.
export type InvokeParameters<C extends CommandName> = CommandArgs<C> extends NoArgs
  ? [C, CommandArgs<C>?]
  : [C, CommandArgs<C>];

// Calls a command.
export function invoke<C extends CommandName>(...[command, args]: InvokeParameters<C>): Promise<CommandResult<C>> {
  return bridge().invoke<CommandResult<C>>(command, args ?? {});
}

// Calls a command the guarded way: without the bridge it fails at once, and a failure is written to
// the console before it reaches the caller.
export async function safeInvoke<C extends CommandName>(...parameters: InvokeParameters<C>): Promise<CommandResult<C>> {
  if (!hasBridge()) throw new Error("The native shell is not available: the page runs outside the application");
  try {
    return await invoke(...parameters);
  } catch (error) {
    console.error(`Failed to invoke ${parameters[0]}:`, error);
    throw error;
  }
}

// Listens for one of the native side's events; the handler gets its payload.
export function listen<E extends EventName>(event: E, handler: (event: NativeEvent<Events[E]>) => void): Promise<Unlisten> {
  return bridge().listen<Events[E]>(event, handler);
}

// The text of a rejected command: the native side rejects with the error text itself.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

// The message a failure is remembered by: an error's message, a command's own error text, else
// "Unknown error".
export function failureMessage(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "Unknown error";
}
