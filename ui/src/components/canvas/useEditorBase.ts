// The editor's unedited image of the selected photo: loaded once per photo id (tried again after
// 1, 2 and 3 seconds unless the image is damaged), kept as an element, and its pixels read into the
// image library once the library is there; freed when another replaces it or the editor goes.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

import { editsKey } from "../../lib/editor/edits";
import { uneditedView } from "../../lib/editor/imageSource";
import { afterFailedLoad, RETRY_DELAYS_MS, type LoadFailure } from "../../lib/editor/loadRetry";
import { loadPreviewImage } from "../../lib/editor/previewLoader";
import { isOpenCVReady } from "../../lib/imaging/imageLibraryLoader";
import { imageToMat, loadImageElement } from "../../lib/imaging/imageOps";
import { assessImageQualityInWorker } from "../../lib/imaging/editorWorker";
import type { Mat } from "../../lib/imaging/opencv";
import type { ShownFraming } from "../../lib/preview/framing";
import type { LibraryPhoto, PrintSettings } from "../../lib/types";
import type { UpdateEditor } from "./useImageProcessing";

// The unedited image as an element, and its pixels once the image library is there.
interface Base {
  image: HTMLImageElement;
  mat: Mat | null;
}

function freeBase(base: Base | null) {
  if (base?.mat && !base.mat.isDeleted()) base.mat.delete();
}

// What the base is loaded for, read as it is when a load starts.
interface BaseInputs {
  photo: LibraryPhoto | null;
  printSettings: PrintSettings;
  framing: ShownFraming | null;
  onError: (message: string) => void;
}

export function useEditorBase(photoId: string | undefined, latest: RefObject<BaseInputs>, update: UpdateEditor) {
  const base = useRef<Base | null>(null);
  const [baseVersion, setBaseVersion] = useState(0);

  // The base's pixels, made once the library is there.
  const baseMat = useCallback((): Mat | null => {
    const kept = base.current;
    if (!kept || !isOpenCVReady()) return null;
    kept.mat ??= imageToMat(kept.image);
    return kept.mat;
  }, []);

  // Loads the unedited image: once per photo id, tried again after 1, 2 and 3 seconds unless the
  // image is damaged.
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

  return { base, baseVersion, baseMat, loadBase, adoptBase };
}
