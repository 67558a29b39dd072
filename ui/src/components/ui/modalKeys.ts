// The keys and focus of what is shown over the page: Escape dismisses the topmost open dialog,
// question box or list, and only that one; a box that asks takes the focus while it is shown.
import { useEffect, useRef } from "react";

import { DialogStack } from "../../lib/dialogStack";

export const openDialogs = new DialogStack();

let removeListener: (() => void) | null = null;

function onKey(event: KeyboardEvent) {
  if (event.key !== "Escape" || openDialogs.isEmpty()) return;
  event.preventDefault();
  event.stopPropagation();
  openDialogs.dismissTopmost();
}

// One listener for the whole page while anything is open.
function listenWhileOpen(): () => void {
  if (!removeListener) {
    document.addEventListener("keydown", onKey);
    removeListener = () => document.removeEventListener("keydown", onKey);
  }
  return () => {
    if (openDialogs.isEmpty() && removeListener) {
      removeListener();
      removeListener = null;
    }
  };
}

// While `open`, the caller is on the stack; Escape calls its latest `dismiss` when it is on top.
export function useEscapeToDismiss(open: boolean, dismiss: () => void): void {
  const latest = useRef(dismiss);
  latest.current = dismiss;
  useEffect(() => {
    if (!open) return;
    const remove = openDialogs.push(() => latest.current());
    const stopListening = listenWhileOpen();
    return () => {
      remove();
      stopListening();
    };
  }, [open]);
}

// While a box is shown it holds the focus (on the element given the ref), and gives it back to where
// it was when the box goes.
export function useFocusWhileShown<T extends HTMLElement>() {
  const target = useRef<T>(null);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    target.current?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, []);
  return target;
}
