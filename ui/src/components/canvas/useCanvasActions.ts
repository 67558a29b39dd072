// The canvas's timed states: the cover of a requested reset, Auto Enhance with its cover and
// Restore, and a toolbar click that waits for the drawing of the photo's edits.
import { useEffect, useRef, useState } from "react";

import type { ImageProcessing } from "./useImageProcessing";

const RESET_COVER_MS = 200;
const ENHANCED_COVER_MS = 800;

// A requested reset shows the cover for a moment and then reports itself done; without a photo it
// is done at once. `onStart` clears what the reset drops.
export function useCanvasReset(shouldResetCanvas: boolean, hasPhoto: boolean, onStart: () => void, onComplete: () => void): boolean {
  const [resetting, setResetting] = useState(false);
  useEffect(() => {
    if (!shouldResetCanvas) return;
    if (!hasPhoto) {
      onComplete();
      return;
    }
    setResetting(true);
    onStart();
    const timer = setTimeout(() => {
      setResetting(false);
      onComplete();
    }, RESET_COVER_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a reset is asked for by the flag alone, with the photo and callbacks of that moment
  }, [shouldResetCanvas]);
  return resetting;
}

// The enhancement button: Restore when the photo is enhanced, else Auto Enhance under its cover,
// which lifts a moment after the enhancement ends.
export function useEnhanceAction(editor: Pick<ImageProcessing, "isAutoEnhanced" | "isImageLibraryReady" | "autoEnhance" | "restoreAutoEnhance">, showError: (title: string, message: string) => void) {
  const [enhancing, setEnhancing] = useState(false);
  const toggle = async () => {
    if (editor.isAutoEnhanced) {
      editor.restoreAutoEnhance();
      return;
    }
    if (!editor.isImageLibraryReady) {
      showError("Image Library Not Ready", "Please wait for the image processing library to initialize.");
      return;
    }
    setEnhancing(true);
    try {
      await editor.autoEnhance();
    } finally {
      setTimeout(() => setEnhancing(false), ENHANCED_COVER_MS);
    }
  };
  return { enhancing, toggle };
}

// The editor draws the photo's edits in the worker, which a busy machine takes up to a second over
// after an Apply: a toolbar click meanwhile is carried out once the drawing ends instead of being
// lost. Only the latest click waits; `waiting` tells the toolbar to show that it is busy.
export function useClickAfterDrawing(drawing: boolean) {
  const pending = useRef<(() => void) | null>(null);
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    const action = pending.current;
    if (drawing || !action) return;
    pending.current = null;
    setWaiting(false);
    action();
  }, [drawing]);
  const honour = (action: () => void) => () => {
    if (!drawing) {
      action();
      return;
    }
    pending.current = action;
    setWaiting(true);
  };
  return { waiting, honour };
}
