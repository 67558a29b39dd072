// A stand-in for the shell's bridge in unit tests: each command answers through its handler; a
// command without one is refused the way the shell refuses an unknown name.
import { vi } from "vitest";

import type { CommandName, NativeEvent, Unlisten } from "../lib/native";

type Handler = (args: Record<string, unknown>) => unknown;
export type Handlers = Partial<Record<CommandName | string, Handler>>;

// What the main page asks for at start, answered as a healthy Linux station would.
const STARTUP_ANSWERS: Handlers = {
  get_platform_info: () => "linux",
  set_window_decorations: () => null,
  get_debug_info: () => "App Data Dir: /tmp/velmora\nOS: linux\n",
  init_photo_database: () => null,
  get_printers_cross_platform: () => [],
};

export function installBridge(handlers: Handlers = {}) {
  const all = { ...STARTUP_ANSWERS, ...handlers };
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const handler = all[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  });
  const listeners = new Map<string, Set<(event: NativeEvent<unknown>) => void>>();
  const listen = vi.fn(async (event: string, handler: (event: NativeEvent<unknown>) => void): Promise<Unlisten> => {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  });
  Object.defineProperty(window, "__VELMORA__", { value: { invoke, listen }, configurable: true, writable: true });
  return {
    invoke,
    calls: (command: string) => invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args),
    // Sends an event to the page's listeners, as the shell does.
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((handler) => handler({ event, payload })),
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}

export function removeBridge() {
  delete (window as { __VELMORA__?: unknown }).__VELMORA__;
}
