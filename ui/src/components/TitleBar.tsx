import { DRAG_REGION_ATTRIBUTE, invoke } from "../lib/native";

const buttonBase = "flex h-8 w-8 items-center justify-center rounded-md text-neutral-600 transition-colors";

// The window has no system frame: this bar moves it and carries its three buttons.
export function TitleBar() {
  const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };
  return (
    <header {...dragRegion} className="flex h-10 shrink-0 items-center justify-between border-b border-[#E5E5EA] bg-white px-4">
      <span {...dragRegion} className="text-sm font-semibold text-neutral-500">
        Velmora
      </span>
      <div className="flex gap-1">
        <button aria-label="Minimize" className={`${buttonBase} hover:bg-neutral-100`} onClick={() => void invoke("minimize_window")}>
          <svg width="12" height="12" viewBox="0 0 12 12"><path d="M2 6h8" stroke="currentColor" strokeWidth="1.5" /></svg>
        </button>
        <button aria-label="Maximize" className={`${buttonBase} hover:bg-neutral-100`} onClick={() => void invoke("toggle_maximize")}>
          <svg width="12" height="12" viewBox="0 0 12 12"><rect x="2" y="2" width="8" height="8" fill="none" stroke="currentColor" strokeWidth="1.5" /></svg>
        </button>
        <button aria-label="Close" className={`${buttonBase} hover:bg-red-500 hover:text-white`} onClick={() => void invoke("close_window")}>
          <svg width="12" height="12" viewBox="0 0 12 12"><path d="M2.5 2.5l7 7M9.5 2.5l-7 7" stroke="currentColor" strokeWidth="1.5" /></svg>
        </button>
      </div>
    </header>
  );
}
