// The editor's state for the selected photo and its actions: the renderer of the photo's view. Its
// unedited image (`useEditorBase`, loaded once per photo with the retries of a failed load) is drawn
// with the photo's edits by the very steps the print replays (`useEditsDrawing`, in the image
// worker, so the page keeps answering), so that the canvas shows what prints.
import { useCallback, useEffect, useState } from "react";

import { clampAdjustments, editsKey, editsOf } from "../../lib/editor/edits";
import { measureEnhancementOf } from "../../lib/editor/editsInWorker";
import { ensureImageLibrary, isOpenCVReady } from "../../lib/imaging/imageLibraryLoader";
import type { QualityResult } from "../../lib/imaging/imageOps";
import { analyzeImageInWorker } from "../../lib/imaging/editorWorker";
import type { ShownFraming } from "../../lib/preview/framing";
import type { Adjustments, EnhancementRecord, LibraryPhoto, PrintSettings } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";
import { useEditorBase } from "./useEditorBase";
import { useEditsDrawing } from "./useEditsDrawing";

interface ImageProcessingState {
  isImageLibraryReady: boolean;
  // Loading the photo's image or enhancing it.
  isProcessing: boolean;
  // Drawing the photo's edits (in the worker).
  isDrawing: boolean;
  // The photo as edited (a JPEG data URL), and the edits it shows (`editsKey`).
  processedImageUrl: string | null;
  processedEdits: string | null;
  // The unedited image loaded for the photo.
  originalImageUrl: string | null;
  isAutoEnhanced: boolean;
  error: string | null;
  // The rest of the editor's named state, which the page itself does not read: the last adjustments,
  // the turn (0), the measure, enhanced since loaded.
  currentAdjustments: Adjustments;
  rotation: 0;
  quality: QualityResult | null;
  hasAutoEnhanced: boolean;
}

export type UpdateEditor = (change: Partial<ImageProcessingState>) => void;

export interface ImageProcessing extends Omit<ImageProcessingState, "isDrawing"> {
  // The only work under way is the drawing of the photo's edits, which a toolbar click may wait for.
  isDrawingEdits: boolean;
  applyAdjustments(adjustments: Adjustments): void;
  autoEnhance(): Promise<void>;
  restoreAutoEnhance(): void;
}

const LIBRARY_NOT_READY = "Image Library is not ready. Please wait for initialization to complete.";
const ENHANCE_RELOAD_FAILED = "Failed to load image for enhancement. Please try again.";
const ENHANCE_NO_IMAGE = "No image available for enhancement. Please select a photo first.";
const ENHANCE_FAILED = "Auto enhancement failed. Please try again or use manual adjustments.";


export function useImageProcessing(
  photo: LibraryPhoto | null,
  onAdjustmentsChange: (adjustments: Adjustments) => void,
  printSettings: PrintSettings,
  framing: ShownFraming | null,
  onError: (message: string) => void,
  onAutoEnhanceChange: (enabled: boolean, enhancement?: EnhancementRecord) => void = () => {},
): ImageProcessing {
  const [state, setState] = useState<ImageProcessingState>(() => ({
    isImageLibraryReady: isOpenCVReady(),
    isProcessing: false,
    isDrawing: false,
    processedImageUrl: null,
    processedEdits: null,
    originalImageUrl: null,
    currentAdjustments: editsOf(photo?.operationState).adjustments,
    rotation: 0,
    quality: null,
    isAutoEnhanced: photo?.operationState?.autoEnhance === true,
    hasAutoEnhanced: false,
    error: null,
  }));
  const latest = useLatestRef({ photo, printSettings, framing, onError, onAdjustmentsChange, onAutoEnhanceChange });
  const update = useCallback<UpdateEditor>((change) => setState((now) => ({ ...now, ...change })), []);

  useEffect(() => {
    let live = true;
    ensureImageLibrary()
      .then(() => live && update({ isImageLibraryReady: isOpenCVReady() }))
      .catch(() => {}); // without the library the editor keeps the plain image
    return () => {
      live = false;
    };
  }, [update]);

  const { base, baseVersion, baseMat, loadBase, adoptBase } = useEditorBase(photo?.id, latest, update);
  const { drawnOnce, measureWhenDrawn } = useEditsDrawing({
    edits: photo?.operationState,
    libraryReady: state.isImageLibraryReady,
    shownKey: state.processedEdits,
    baseMat,
    baseVersion,
    update,
  });

  // The values are always recorded (the print replays them); the drawing follows the photo's edits.
  const applyAdjustments = useCallback(
    (adjustments: Adjustments) => {
      const values = clampAdjustments(adjustments);
      update({ currentAdjustments: values });
      latest.current.onAdjustmentsChange(values);
    },
    [latest, update],
  );

  const autoEnhance = useCallback(async () => {
    if (!isOpenCVReady()) {
      update({ error: LIBRARY_NOT_READY });
      return;
    }
    if (!base.current) {
      const loaded = await loadBase();
      if ("image" in loaded) await adoptBase(loaded.image, loaded.url);
      else latest.current.onError(ENHANCE_RELOAD_FAILED);
      if (!base.current) {
        latest.current.onError(ENHANCE_NO_IMAGE);
        return;
      }
    }
    update({ isProcessing: true });
    try {
      const mat = baseMat();
      if (!mat) throw new Error("The photo's pixels are not available");
      // Only logged: the enhancement does not wait for it.
      void analyzeImageInWorker(mat).then((analysis) => console.log("Auto Enhance: analysis", analysis));
      // Decided once, on the piece the canvas shows; the print applies the same decisions.
      const current = editsOf(latest.current.photo?.operationState);
      const enhancement = await measureEnhancementOf(mat, current);
      const enhanced = editsKey({ ...current, autoEnhance: true, enhancement });
      const drawn = drawnOnce(enhanced);
      measureWhenDrawn.current = enhanced;
      update({ hasAutoEnhanced: true, error: null });
      latest.current.onAutoEnhanceChange(true, enhancement);
      await drawn;
      update({ isProcessing: false });
    } catch (error) {
      console.error("Auto Enhance: Image Library enhancement failed, no fallback available", error);
      latest.current.onError(ENHANCE_FAILED);
      update({ isProcessing: false });
    }
  }, [adoptBase, base, baseMat, drawnOnce, loadBase, measureWhenDrawn, update, latest]);

  const restoreAutoEnhance = useCallback(() => {
    if (!state.originalImageUrl) return;
    update({ isAutoEnhanced: false });
    latest.current.onAutoEnhanceChange(false);
  }, [state.originalImageUrl, update, latest]);

  const { isDrawing, ...shown } = state;
  return { ...shown, isProcessing: state.isProcessing || isDrawing, isDrawingEdits: isDrawing && !state.isProcessing, applyAdjustments, autoEnhance, restoreAutoEnhance };
}
