// The window has no system frame: this bar moves it and carries its three buttons.
import { Minus, Square, X } from "lucide-react";

import { DRAG_REGION_ATTRIBUTE, safeInvoke, type CommandName } from "../lib/native";

const buttonBase = "flex h-8 w-8 items-center justify-center rounded-md text-neutral-600 transition-colors";

// The window commands answer nothing the bar needs, and a failure leaves the window as it was.
const send = (command: Extract<CommandName, "minimize_window" | "toggle_maximize" | "close_window">) =>
  void safeInvoke(command).catch(() => {});

export function TitleBar() {
  const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };
  return (
    <header {...dragRegion} data-title-bar="" className="flex h-10 shrink-0 items-center justify-between border-b border-divider bg-white px-4">
      <span {...dragRegion} className="text-sm font-semibold text-secondary">
        Velmora
      </span>
      <div className="flex gap-1">
        <button type="button" aria-label="Minimize" className={`${buttonBase} hover:bg-neutral-100`} onClick={() => send("minimize_window")}>
          <Minus aria-hidden className="h-3.5 w-3.5" />
        </button>
        <button type="button" aria-label="Maximize" className={`${buttonBase} hover:bg-neutral-100`} onClick={() => send("toggle_maximize")}>
          <Square aria-hidden className="h-3 w-3" />
        </button>
        <button type="button" aria-label="Close" className={`${buttonBase} hover:bg-red-500 hover:text-white`} onClick={() => send("close_window")}>
          <X aria-hidden className="h-3.5 w-3.5" />
        </button>
      </div>
    </header>
  );
}
