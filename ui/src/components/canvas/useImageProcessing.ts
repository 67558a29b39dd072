// The editor's state for the selected photo: its unedited image loaded once per photo (with the
// retries of a failed load), and the photo as edited, rendered with the very steps the print
// replays, so that the canvas shows what prints. The rendering runs in the image worker, so the
// page keeps answering while it works.
import { useCallback, useEffect, useRef, useState } from "react";

import { clampAdjustments, editsKey, editsOf } from "../../lib/editor/edits";
import { measureEnhancementOf, renderEdits } from "../../lib/editor/editsInWorker";
import { uneditedView } from "../../lib/editor/imageSource";
import { afterFailedLoad, RETRY_DELAYS_MS, type LoadFailure } from "../../lib/editor/loadRetry";
import { loadPreviewImage } from "../../lib/editor/previewLoader";
import { ensureImageLibrary, isOpenCVReady } from "../../lib/imaging/imageLibraryLoader";
import { imageToMat, loadImageElement, type QualityResult } from "../../lib/imaging/imageOps";
import { analyzeImageInWorker, assessImageQualityInWorker, assessPixelsInWorker } from "../../lib/imaging/imageWorker";
import type { Mat } from "../../lib/imaging/opencv";
import type { ShownFraming } from "../../lib/preview/framing";
import type { Adjustments, EnhancementRecord, LibraryPhoto, PrintSettings } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";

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


// The unedited image as an element, and its pixels once the image library is there.
interface Base {
  image: HTMLImageElement;
  mat: Mat | null;
}

function freeBase(base: Base | null) {
  if (base?.mat && !base.mat.isDeleted()) base.mat.delete();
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
      const answer = await loadPreviewImage({ photo: uneditedView(now), printSettings: settings, framing: shown });
      if (!answer.success) return { kind: "answer", error: answer.error };
      return { image: await loadImageElement(answer.imageUrl), url: answer.imageUrl };
    } catch (error) {
      return { kind: "exception", message: error instanceof Error ? error.message : undefined };
    }
  }, [latest]);

  const adoptBase = useCallback(
    async (image: HTMLImageElement, url: string) => {
      freeBase(base.current);
      const adopted: Base = { image, mat: null };
      base.current = adopted;
      update({ originalImageUrl: url, processedImageUrl: url, processedEdits: editsKey(null), quality: null, isProcessing: false, hasAutoEnhanced: false });
      setBaseVersion((version) => version + 1);
      // The photo shows at once; its measure follows from the worker when it is done.
      try {
        const mat = baseMat();
        if (!mat) return;
        const quality = await assessImageQualityInWorker(mat);
        if (base.current === adopted) update({ quality });
      } catch (error) {
        console.error("The photo's image could not be read into the Image Library:", error);
      }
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

  // The one drawing path: whenever the base or the photo's edits change (a crop, the enhancement,
  // adjustments, a reset), the edited image follows. The actions only record edits.
  const edits = photo?.operationState;
  const wanted = editsKey(edits);
  // The enhanced photo is measured once it is drawn.
  const measureWhenDrawn = useRef<string | null>(null);
  const drawnWaiter = useRef<{ key: string; done: () => void } | null>(null);
  useEffect(() => {
    if (!state.isImageLibraryReady || state.processedEdits === wanted) return;
    let live = true;
    let drawing = false;
    const settle = (key: string) => {
      if (drawnWaiter.current?.key === key) drawnWaiter.current.done();
    };
    const current = editsOf(latest.current.photo?.operationState);
    const key = editsKey(current);
    try {
      const mat = baseMat();
      if (!mat) return;
      drawing = true;
      update({ isDrawing: true });
      renderEdits(mat, current)
        .then(async ({ url, pixels }) => {
          if (!live) return;
          drawing = false;
          update({ processedImageUrl: url, processedEdits: key, isAutoEnhanced: current.autoEnhance, isDrawing: false });
          settle(key);
          if (measureWhenDrawn.current !== key) return;
          measureWhenDrawn.current = null;
          const quality = await assessPixelsInWorker(pixels);
          if (live && quality) update({ quality });
        })
        .catch((error) => {
          console.error("Failed to show the photo's edits:", error);
          if (!live) return;
          drawing = false;
          update({ isDrawing: false });
          settle(key);
        });
    } catch (error) {
      console.error("Failed to show the photo's edits:", error);
      settle(key);
    }
    return () => {
      live = false;
      if (drawing) update({ isDrawing: false });
    };
  }, [wanted, baseVersion, state.isImageLibraryReady, state.processedEdits, baseMat, update, latest]);

  // Resolves once the edits with this key are drawn (or their drawing failed).
  const shownEdits = useLatestRef(state.processedEdits);
  const drawnOnce = useCallback((key: string) => {
    drawnWaiter.current?.done();
    if (shownEdits.current === key) return Promise.resolve();
    return new Promise<void>((resolve) => {
      drawnWaiter.current = {
        key,
        done: () => {
          drawnWaiter.current = null;
          resolve();
        },
      };
    });
  }, [shownEdits]);
  useEffect(() => () => drawnWaiter.current?.done(), []);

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
  }, [adoptBase, baseMat, drawnOnce, loadBase, update, latest]);

  const restoreAutoEnhance = useCallback(() => {
    if (!state.originalImageUrl) return;
    update({ isAutoEnhanced: false });
    latest.current.onAutoEnhanceChange(false);
  }, [state.originalImageUrl, update, latest]);

  const { isDrawing, ...shown } = state;
  return { ...shown, isProcessing: state.isProcessing || isDrawing, isDrawingEdits: isDrawing && !state.isProcessing, applyAdjustments, autoEnhance, restoreAutoEnhance };
}
