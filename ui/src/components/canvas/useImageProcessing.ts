// The editor's state for the selected photo: its unedited image loaded once per photo (with the
// retries of a failed load), and the photo as edited, rendered with the very steps the print
// replays, so that the canvas shows what prints.
import { useCallback, useEffect, useRef, useState } from "react";

import { matSource, measureEnhancement, replayEdits } from "../../lib/composition/composePage";
import { clampAdjustments, editsKey, editsOf } from "../../lib/editor/edits";
import { uneditedView } from "../../lib/editor/imageSource";
import { afterFailedLoad, RETRY_DELAYS_MS, type LoadFailure } from "../../lib/editor/loadRetry";
import { loadPreviewImage } from "../../lib/editor/previewLoader";
import { ensureImageLibrary, getImageLibrary, isOpenCVReady } from "../../lib/imaging/imageLibraryLoader";
import { imageToMat, loadImageElement, matToDataURL, type QualityResult } from "../../lib/imaging/imageOps";
import { analyzeImageInWorker, assessImageQualityInWorker } from "../../lib/imaging/imageWorker";
import type { Mat } from "../../lib/imaging/opencv";
import { thumbnailCache } from "../../lib/thumbnailCache";
import type { ShownFraming } from "../../lib/preview/framing";
import type { Adjustments, EnhancementRecord, LibraryPhoto, OperationState, PrintSettings } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";

export interface ImageProcessingState {
  isImageLibraryReady: boolean;
  isProcessing: boolean;
  // The photo as edited (a JPEG data URL), and the edits it shows (`editsKey`).
  processedImageUrl: string | null;
  processedEdits: string | null;
  // The unedited image loaded for the photo.
  originalImageUrl: string | null;
  currentAdjustments: Adjustments;
  rotation: 0;
  quality: QualityResult | null;
  isAutoEnhanced: boolean;
  hasAutoEnhanced: boolean;
  error: string | null;
}

export interface ImageProcessing extends ImageProcessingState {
  applyAdjustments(adjustments: Adjustments): void;
  autoEnhance(): Promise<void>;
  restoreAutoEnhance(): void;
}

export const LIBRARY_NOT_READY = "Image Library is not ready. Please wait for initialization to complete.";
export const ENHANCE_RELOAD_FAILED = "Failed to load image for enhancement. Please try again.";
export const ENHANCE_NO_IMAGE = "No image available for enhancement. Please select a photo first.";
export const ENHANCE_FAILED = "Auto enhancement failed. Please try again or use manual adjustments.";

const loadThumbnail = (path: string) => thumbnailCache.getThumbnailFromFile(path);

// The unedited image as an element, and its pixels once the image library is there.
interface Base {
  image: HTMLImageElement;
  mat: Mat | null;
}

function freeBase(base: Base | null) {
  if (base?.mat && !base.mat.isDeleted()) base.mat.delete();
}

// The photo with these edits, rendered from its unedited pixels: an RGB matrix, the caller's.
function editedMat(base: Mat, edits: OperationState): Mat {
  const cv = getImageLibrary();
  return replayEdits(cv, matSource(cv, base), edits);
}

function renderedUrl(base: Mat, edits: OperationState): string {
  const edited = editedMat(base, edits);
  try {
    return matToDataURL(edited, "image/jpeg", 0.9);
  } finally {
    edited.delete();
  }
}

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
  const base = useRef<Base | null>(null);
  const [baseVersion, setBaseVersion] = useState(0);
  const update = useCallback((change: Partial<ImageProcessingState>) => setState((now) => ({ ...now, ...change })), []);

  useEffect(() => {
    let live = true;
    ensureImageLibrary()
      .then(() => live && update({ isImageLibraryReady: isOpenCVReady() }))
      .catch(() => {}); // without the library the editor keeps the plain image
    return () => {
      live = false;
    };
  }, [update]);

  // The base's pixels, made once the library is there.
  const baseMat = useCallback((): Mat | null => {
    const kept = base.current;
    if (!kept || !isOpenCVReady()) return null;
    kept.mat ??= imageToMat(kept.image);
    return kept.mat;
  }, []);

  // Loads the unedited image: once per photo id, tried again after 1, 2 and 3 seconds unless the
  // image is damaged.
  const photoId = photo?.id;
  const loadBase = useCallback(async (): Promise<{ image: HTMLImageElement; url: string } | LoadFailure> => {
    const { photo: now, printSettings: settings, framing: shown } = latest.current;
    if (!now) return { kind: "answer", error: undefined };
    try {
      const answer = await loadPreviewImage({ photo: uneditedView(now), printSettings: settings, framing: shown }, { loadThumbnail });
      if (!answer.success) return { kind: "answer", error: answer.error };
      return { image: await loadImageElement(answer.imageUrl), url: answer.imageUrl };
    } catch (error) {
      return { kind: "exception", message: error instanceof Error ? error.message : undefined };
    }
  }, [latest]);

  const adoptBase = useCallback(
    async (image: HTMLImageElement, url: string) => {
      freeBase(base.current);
      base.current = { image, mat: null };
      let quality: QualityResult | null = null;
      try {
        const mat = baseMat();
        if (mat) quality = await assessImageQualityInWorker(mat);
      } catch (error) {
        console.error("The photo's image could not be read into the Image Library:", error);
      }
      update({ originalImageUrl: url, processedImageUrl: url, processedEdits: editsKey(null), quality, isProcessing: false, hasAutoEnhanced: false });
      setBaseVersion((version) => version + 1);
    },
    [baseMat, update],
  );

  useEffect(() => {
    if (!photoId) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = async (number: number) => {
      update({ isProcessing: true, error: null });
      const loaded = await loadBase();
      if (!live) return;
      if ("image" in loaded) {
        await adoptBase(loaded.image, loaded.url);
        return;
      }
      const verdict = afterFailedLoad(loaded, number);
      if (verdict.retry) {
        timer = setTimeout(() => void attempt(number + 1), RETRY_DELAYS_MS[number]);
        return;
      }
      update({ isProcessing: false, error: verdict.error ?? null });
      latest.current.onError(verdict.message ?? "");
    };
    void attempt(0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [photoId, loadBase, adoptBase, update, latest]);

  useEffect(() => () => freeBase(base.current), []);

  // Whenever the photo's edits change (a crop, the enhancement, adjustments, a reset), the edited
  // image follows.
  const edits = photo?.operationState;
  const wanted = editsKey(edits);
  useEffect(() => {
    if (!state.isImageLibraryReady || state.processedEdits === wanted) return;
    try {
      const mat = baseMat();
      if (!mat) return;
      const current = editsOf(latest.current.photo?.operationState);
      update({ processedImageUrl: renderedUrl(mat, current), processedEdits: editsKey(current), isAutoEnhanced: current.autoEnhance });
    } catch (error) {
      console.error("Failed to show the photo's edits:", error);
    }
  }, [wanted, baseVersion, state.isImageLibraryReady, state.processedEdits, baseMat, update, latest]);

  // The values are always recorded (the print replays them); they are drawn once the photo's
  // pixels are there. The photo's edits that come back carry them, so nothing is drawn again.
  const applyAdjustments = useCallback(
    (adjustments: Adjustments) => {
      const values = clampAdjustments(adjustments);
      const mat = baseMat();
      if (!mat) {
        update({ currentAdjustments: values });
        latest.current.onAdjustmentsChange(values);
        return;
      }
      update({ isProcessing: true });
      try {
        const next = { ...editsOf(latest.current.photo?.operationState), adjustments: values };
        update({ processedImageUrl: renderedUrl(mat, next), processedEdits: editsKey(next), currentAdjustments: values, isProcessing: false });
        latest.current.onAdjustmentsChange(values);
      } catch (error) {
        console.error("Failed to apply adjustments:", error);
        update({ isProcessing: false });
      }
    },
    [baseMat, latest, update],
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
    let edited: Mat | null = null;
    try {
      const mat = baseMat();
      if (!mat) throw new Error("The photo's pixels are not available");
      console.log("Auto Enhance: analysis", await analyzeImageInWorker(mat));
      // Decided once, on the piece the canvas shows; the print applies the same decisions.
      const current = editsOf(latest.current.photo?.operationState);
      const cv = getImageLibrary();
      const enhancement = measureEnhancement(cv, matSource(cv, mat), current);
      const next = { ...current, autoEnhance: true, enhancement };
      edited = editedMat(mat, next);
      const quality = await assessImageQualityInWorker(edited);
      update({
        processedImageUrl: matToDataURL(edited, "image/jpeg", 0.9),
        processedEdits: editsKey(next),
        quality,
        isAutoEnhanced: true,
        hasAutoEnhanced: true,
        error: null,
        isProcessing: false,
      });
      latest.current.onAutoEnhanceChange(true, enhancement);
    } catch (error) {
      console.error("Auto Enhance: Image Library enhancement failed, no fallback available", error);
      latest.current.onError(ENHANCE_FAILED);
      update({ isProcessing: false });
    } finally {
      if (edited && !edited.isDeleted()) edited.delete();
    }
  }, [adoptBase, baseMat, loadBase, update, latest]);

  const restoreAutoEnhance = useCallback(() => {
    if (!state.originalImageUrl) return;
    const { enhancement: _dropped, ...current } = editsOf(latest.current.photo?.operationState);
    const next = { ...current, autoEnhance: false };
    const mat = baseMat();
    try {
      update({
        processedImageUrl: mat ? renderedUrl(mat, next) : state.originalImageUrl,
        processedEdits: editsKey(next),
        isAutoEnhanced: false,
      });
    } catch (error) {
      console.error("Failed to restore the photo:", error);
    }
    latest.current.onAutoEnhanceChange(false);
  }, [baseMat, state.originalImageUrl, update, latest]);

  return { ...state, applyAdjustments, autoEnhance, restoreAutoEnhance };
}
