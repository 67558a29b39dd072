// "Image Adjustments": brightness, contrast and saturation sliders over a preview. The dialog opens
// at the photo's own values and previews in the print's order: the adjustments on a working copy
// of the photo as its other edits leave it (crop, turn, enhancement), shrunk to 1,024 pixels and
// drawn straight into a canvas (no image encoded and decoded again) so that a slider's movement
// shows at once.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { matSource } from "../../lib/composition/composePage";
import { adjustedPreview, adjustmentsWorkingCopy } from "../../lib/editor/adjustmentsPreview";
import { adjustmentsKey, clampAdjustments, editsOf, NO_ADJUSTMENTS } from "../../lib/editor/edits";
import { getBestImageSource, uneditedView } from "../../lib/editor/imageSource";
import { loadPreviewImage } from "../../lib/editor/previewLoader";
import { getImageLibrary, isOpenCVReady } from "../../lib/imaging/imageLibraryLoader";
import { downscaleImage, drawMatInto, imageToMat, loadImageElement } from "../../lib/imaging/imageOps";
import type { Mat } from "../../lib/imaging/opencv";
import type { ShownFraming } from "../../lib/preview/framing";
import type { Adjustments, LibraryPhoto, PrintSettings } from "../../lib/types";
import { EditorDialog, type EditorDialogLook } from "./EditorDialog";

interface AdjustmentsModalProps {
  photo: LibraryPhoto;
  isOpen: boolean;
  onClose: () => void;
  onApply: (adjustments: Adjustments) => void;
  printSettings: PrintSettings;
  framing: ShownFraming | null;
}

const LOOK: EditorDialogLook = { title: "Image Adjustments", width: "800px", bodyClassName: "px-6 pb-2" };
const PREVIEW_MAX_SIDE = 300;

const SLIDERS: ReadonlyArray<{ key: keyof Adjustments; label: string }> = [
  { key: "brightness", label: "Brightness" },
  { key: "contrast", label: "Contrast" },
  { key: "saturation", label: "Saturation" },
];

// The photo as it prints before its adjustments, at most 1,024 pixels long; the caller's.
async function workingCopyOf(photo: LibraryPhoto): Promise<Mat> {
  const unedited = await getBestImageSource(uneditedView(photo));
  if (!unedited) throw new Error("The photo has no image");
  const image = await loadImageElement(unedited);
  const cv = getImageLibrary();
  const pixels = imageToMat(image);
  try {
    return adjustmentsWorkingCopy(cv, matSource(cv, pixels), editsOf(photo.operationState));
  } finally {
    pixels.delete();
  }
}

// Draws the working copy with these adjustments into the canvas, at the size it is shown: a canvas
// the size of the working copy costs the web view more to paint than the adjustment itself.
function drawPreview(working: Mat, values: Adjustments, canvas: HTMLCanvasElement): void {
  const adjusted = adjustedPreview(getImageLibrary(), working, values);
  try {
    const shown = downscaleImage(adjusted, Math.round(PREVIEW_MAX_SIDE * (window.devicePixelRatio || 1)));
    try {
      drawMatInto(shown, canvas);
    } finally {
      shown.delete();
    }
  } finally {
    adjusted.delete();
  }
}

export function AdjustmentsModal(props: AdjustmentsModalProps) {
  const { isOpen, onClose, onApply } = props;
  const [values, setValues] = useState<Adjustments>(NO_ADJUSTMENTS);
  // Without a working copy: the image shown instead, or nothing.
  const [fallback, setFallback] = useState<string | null>(null);
  const [hasWorkingCopy, setHasWorkingCopy] = useState(false);
  const [loading, setLoading] = useState(false);
  const working = useRef<Mat | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef(props);
  latest.current = props;

  const release = () => {
    if (working.current && !working.current.isDeleted()) working.current.delete();
    working.current = null;
  };

  // Each opening starts from the photo's own values and makes a new working copy.
  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    const { photo: now, printSettings, framing } = latest.current;
    setValues(clampAdjustments(now.operationState?.adjustments));
    setFallback(null);
    setHasWorkingCopy(false);
    setLoading(true);
    void (async () => {
      const answer = await loadPreviewImage({ photo: now, printSettings, framing });
      let copy: Mat | null = null;
      if (!answer.success) console.warn("Adjustments: ", answer.error);
      else if (isOpenCVReady()) {
        copy = await workingCopyOf(now).catch((error: unknown) => {
          console.error("Adjustments: the preview could not be made:", error);
          return null;
        });
      }
      if (!live) {
        copy?.delete();
        return;
      }
      release();
      working.current = copy;
      setHasWorkingCopy(!!copy);
      setFallback(now.dataUrl || null);
      setLoading(false);
    })();
    return () => {
      live = false;
      release();
    };
  }, [isOpen]);

  // The preview follows the values before the next paint.
  useLayoutEffect(() => {
    if (!hasWorkingCopy || !working.current || !canvas.current) return;
    try {
      drawPreview(working.current, values, canvas.current);
      canvas.current.dataset.shown = adjustmentsKey(values);
    } catch (error) {
      console.error("Adjustments: the preview could not be made:", error);
      setHasWorkingCopy(false);
    }
  }, [values, hasWorkingCopy, loading]);

  const reset = () => {
    if (!loading) setValues(NO_ADJUSTMENTS);
  };

  const apply = () => {
    onApply(values);
    onClose();
  };

  return (
    <EditorDialog look={LOOK} isOpen={isOpen} onClose={onClose} otherButton={{ text: "Reset", onClick: reset }} onApply={apply}>
      <div className="grid grid-cols-2 gap-6">
        <section>
          <h3 className="mb-2 text-sm font-medium text-ink">Preview</h3>
          <div className="flex h-[300px] items-center justify-center rounded-md bg-page">
            {loading ? (
              <span className="text-sm text-secondary">Applying adjustments...</span>
            ) : hasWorkingCopy ? (
              <canvas ref={canvas} data-adjustments-preview="" aria-label="Adjusted photo" className="max-h-[300px] max-w-[300px] object-contain" />
            ) : fallback ? (
              <img data-adjustments-preview="" src={fallback} alt="Adjusted photo" className="max-h-[300px] max-w-[300px] bg-white object-contain" />
            ) : (
              <span className="text-sm text-secondary">No preview available</span>
            )}
          </div>
        </section>
        <section>
          <h3 className="mb-2 text-sm font-medium text-ink">Adjustments</h3>
          <div className="flex flex-col gap-5">
            {SLIDERS.map(({ key, label }) => (
              <label key={key} className="text-sm text-ink">
                <span className="mb-1 flex justify-between">
                  <span>{label}</span>
                  <span className="tabular-nums text-secondary">{values[key]}</span>
                </span>
                <input
                  type="range"
                  name={key}
                  min={-100}
                  max={100}
                  step={1}
                  value={values[key]}
                  onChange={(event) => setValues(clampAdjustments({ ...values, [key]: Number(event.target.value) }))}
                  className="w-full"
                />
              </label>
            ))}
          </div>
        </section>
      </div>
    </EditorDialog>
  );
}
