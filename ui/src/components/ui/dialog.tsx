// The dialog kit: a dimmed overlay and a box that can be moved by its header and comes to rest
// inside the window.
import { X } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  type Ref,
} from "react";
import { createPortal } from "react-dom";

import { clampToWindow, type Point } from "../../lib/dialogPosition";
import { useEscapeToDismiss } from "./modalKeys";

export function Dialog({ open, onOpenChange, children }: { open: boolean; onOpenChange: (open: boolean) => void; children: ReactNode }) {
  useEscapeToDismiss(open, () => onOpenChange(false));

  if (!open) return null;
  // Drawn at the document's top level, so that no panel's scrolling or stacking holds it in.
  return createPortal(
    <>
      <DialogOverlay onClick={() => onOpenChange(false)} />
      {children}
    </>,
    document.body,
  );
}

function DialogOverlay({ onClick }: { onClick?: () => void }) {
  return <div data-dialog-overlay="" className="fixed inset-0 z-50 bg-black/50" onClick={onClick} />;
}

// The strip along the box's top edge that starts a drag, at least this high (4rem).
const DRAG_STRIP_REM = 4;
const HEADER_SELECTOR = "[data-dialog-header], [data-draggable-header]";
const CONTROL_SELECTOR = "button, input, textarea, select, a[href], [role='button']";

interface DialogContentProps {
  onClose?: () => void;
  draggable?: boolean;
  initialPosition?: Point;
  width?: number | string;
  height?: number | string;
  autoHeight?: boolean;
  className?: string;
  children: ReactNode;
  "aria-label"?: string;
}

const cssLength = (value: number | string | undefined) => (typeof value === "number" ? `${value}px` : value);

export function DialogContent({
  onClose,
  draggable = true,
  initialPosition,
  width,
  height,
  autoHeight = false,
  className = "",
  children,
  "aria-label": ariaLabel,
}: DialogContentProps) {
  // The box is drawn afresh each time its dialog opens, so it starts at the initial position.
  const [position, setPosition] = useState<Point | null>(initialPosition ?? null);
  const [dragging, setDragging] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const grabOffset = useRef<Point>({ left: 0, top: 0 });

  const inDragStrip = useCallback((event: { clientX: number; clientY: number; target: EventTarget | null }) => {
    const element = box.current;
    if (!element) return false;
    const rect = element.getBoundingClientRect();
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    if (event.clientY - rect.top >= DRAG_STRIP_REM * rem) return false;
    const close = closeButton.current?.getBoundingClientRect();
    const onClose = close && event.clientX >= close.left && event.clientX <= close.right && event.clientY >= close.top && event.clientY <= close.bottom;
    return !onClose;
  }, []);

  const startsDrag = useCallback(
    (event: ReactMouseEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target || closeButton.current?.contains(target)) return false;
      const inHeader = target.closest(HEADER_SELECTOR) !== null;
      if (inHeader) return true;
      return target.closest(CONTROL_SELECTOR) === null && inDragStrip(event);
    },
    [inDragStrip],
  );

  const onMouseDown = (event: ReactMouseEvent) => {
    if (!draggable || event.button !== 0 || !box.current || !startsDrag(event)) return;
    event.preventDefault();
    event.stopPropagation();
    const rect = box.current.getBoundingClientRect();
    grabOffset.current = { left: event.clientX - rect.left, top: event.clientY - rect.top };
    setPosition((now) => now ?? { left: rect.left, top: rect.top });
    setDragging(true);
  };

  // The grab cursor over the strip, without covering what lies under it.
  const onMouseMove = (event: ReactMouseEvent) => {
    if (!draggable || dragging || !box.current) return;
    const target = event.target instanceof Element ? event.target : null;
    const overControl = target?.closest(CONTROL_SELECTOR) && !target.closest(HEADER_SELECTOR);
    box.current.style.cursor = !overControl && inDragStrip(event) ? "grab" : "";
  };

  useEffect(() => {
    if (!dragging) return;
    const root = document.documentElement;
    const before = { cursor: root.style.cursor, userSelect: root.style.userSelect };
    root.style.cursor = "grabbing";
    root.style.userSelect = "none";
    const move = (event: MouseEvent) =>
      setPosition({ left: event.clientX - grabOffset.current.left, top: event.clientY - grabOffset.current.top });
    const release = () => {
      const element = box.current;
      if (element) {
        const rect = element.getBoundingClientRect();
        setPosition((now) =>
          now ? clampToWindow(now, { width: rect.width, height: rect.height }, { width: window.innerWidth, height: window.innerHeight }) : now,
        );
      }
      setDragging(false);
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", release);
    return () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", release);
      root.style.cursor = before.cursor;
      root.style.userSelect = before.userSelect;
    };
  }, [dragging]);

  useLayoutEffect(() => {
    if (box.current) box.current.style.cursor = dragging ? "grabbing" : "";
  }, [dragging]);

  const style: CSSProperties = {
    width: cssLength(width),
    height: cssLength(height),
    maxWidth: width === undefined ? undefined : "none",
    maxHeight: autoHeight ? "calc(100vh - 40px)" : undefined,
  };
  if (position) {
    Object.assign(style, {
      position: "absolute",
      left: position.left,
      top: position.top,
      transition: dragging ? "none" : "left 0.2s ease, top 0.2s ease",
    });
  }

  return (
    <div className={`pointer-events-none fixed inset-0 z-50 flex p-4 ${position ? "" : "items-center justify-center"}`}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        data-dialog-content=""
        onMouseDown={onMouseDown}
        onMouseMove={onMouseMove}
        style={style}
        className={`pointer-events-auto relative w-full rounded-lg bg-white text-left text-ink shadow-xl ${width === undefined ? "max-w-lg" : ""} ${
          autoHeight ? "flex flex-col" : ""
        } ${className}`}
      >
        {children}
        {onClose && <CloseButton ref={closeButton} onClick={onClose} />}
      </div>
    </div>
  );
}

interface CloseButtonProps {
  onClick: () => void;
  ref?: Ref<HTMLButtonElement>;
  // Where it sits in the box's corner and how it looks beyond the kit's own.
  className?: string;
  iconClassName?: string;
}

// The cross in a box's top right corner.
export function CloseButton({ onClick, ref, className = "top-4 right-4 transition-colors", iconClassName = "h-6 w-6" }: CloseButtonProps) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label="Close"
      onClick={onClick}
      className={`absolute ${className} rounded-full p-1 text-gray-400 hover:bg-gray-100 hover:text-gray-600`}
    >
      <X aria-hidden className={iconClassName} />
      <span className="sr-only">Close</span>
    </button>
  );
}

export function DialogHeader({ children, className = "" }: { children: ReactNode; className?: string }) {
  return (
    <div data-dialog-header="" className={`shrink-0 px-6 pt-6 pb-4 select-none ${className}`}>
      {children}
    </div>
  );
}

export function DialogBody({ children, className = "" }: { children: ReactNode; className?: string }) {
  return <div className={`dialog-scrollbar min-h-0 flex-1 overflow-y-auto ${className}`}>{children}</div>;
}

export function DialogFooter({ children, className = "" }: { children: ReactNode; className?: string }) {
  return <div className={`flex shrink-0 justify-end gap-3 px-6 py-4 ${className}`}>{children}</div>;
}
