// The canvas's timed states: the cover of a requested reset, and Auto Enhance with its cover and
// Restore.
import { useEffect, useState } from "react";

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
