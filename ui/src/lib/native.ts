// The page's way to the native side: the bridge the shell injects as window.__VELMORA__.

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

// Events the shell sends for files dragged over and dropped on the window.
export const DRAG_ENTER = "velmora://drag-enter";
export const DRAG_LEAVE = "velmora://drag-leave";
export const DRAG_DROP = "velmora://drag-drop";
// The attribute that makes an element move the window when dragged.
export const DRAG_REGION_ATTRIBUTE = "data-velmora-drag-region";

function bridge(): VelmoraBridge {
  const found = window.__VELMORA__;
  if (!found) throw new Error("The native bridge is not available");
  return found;
}

export function invoke<T = unknown>(command: string, args?: object): Promise<T> {
  return bridge().invoke<T>(command, args);
}

export function listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unlisten> {
  return bridge().listen<T>(event, handler);
}

// The text of a rejected command: the native side rejects with the error text itself.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
