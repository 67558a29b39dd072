// The one drawing path of the editor: whenever the base or the photo's edits change (a crop, the
// enhancement, adjustments, a reset), the edited image follows, rendered in the image worker with
// the very steps the print replays. The actions only record edits; they may wait for a drawing.
import { useCallback, useEffect, useRef } from "react";

import { editsKey, editsOf } from "../../lib/editor/edits";
import { renderEdits } from "../../lib/editor/editsInWorker";
import { assessPixelsInWorker } from "../../lib/imaging/editorWorker";
import type { Mat } from "../../lib/imaging/opencv";
import type { OperationState } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";
import type { UpdateEditor } from "./useImageProcessing";

interface DrawingInputs {
  // The photo's edits, as its view holds them.
  edits: OperationState | undefined;
  libraryReady: boolean;
  // The key of the edits the shown image has (`processedEdits`).
  shownKey: string | null;
  baseMat: () => Mat | null;
  baseVersion: number;
  update: UpdateEditor;
}

export function useEditsDrawing({ edits, libraryReady, shownKey, baseMat, baseVersion, update }: DrawingInputs) {
  const wanted = editsKey(edits);
  const latestEdits = useLatestRef(edits);
  // The enhanced photo is measured once it is drawn.
  const measureWhenDrawn = useRef<string | null>(null);
  const drawnWaiter = useRef<{ key: string; done: () => void } | null>(null);
  useEffect(() => {
    if (!libraryReady || shownKey === wanted) return;
    let live = true;
    let drawing = false;
    const settle = (key: string) => {
      if (drawnWaiter.current?.key === key) drawnWaiter.current.done();
    };
    const current = editsOf(latestEdits.current);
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
  }, [wanted, baseVersion, libraryReady, shownKey, baseMat, update, latestEdits]);

  // Resolves once the edits with this key are drawn (or their drawing failed).
  const shownEdits = useLatestRef(shownKey);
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

  return { drawnOnce, measureWhenDrawn };
}
