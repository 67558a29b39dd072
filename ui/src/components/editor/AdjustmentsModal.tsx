// "Image Adjustments": brightness, contrast and saturation sliders over a preview. The dialog opens
// at the photo's own values and previews on a working copy of the photo as it prints without
// adjustments (crop, turn, enhancement), shrunk to 1,024 pixels so that a slider's movement shows
// at once.
import { useEffect, useRef, useState } from "react";

import { matSource, replayEdits } from "../../lib/composition/composePage";
import { clampAdjustments, editsOf, NO_ADJUSTMENTS, sameAdjustments } from "../../lib/editor/edits";
import { findShownImage, uneditedView } from "../../lib/editor/imageSource";
import { loadPreviewImage } from "../../lib/editor/previewLoader";
import { getImageLibrary, isOpenCVReady } from "../../lib/imaging/imageLibraryLoader";
import { adjustImage, downscaleImage, imageToMat, loadImageElement, matToDataURL } from "../../lib/imaging/imageOps";
import type { Mat } from "../../lib/imaging/opencv";
import { thumbnailCache } from "../../lib/thumbnailCache";
import type { Adjustments, FrameSize, LibraryPhoto, MatBoard, PrintSettings } from "../../lib/types";
import { Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader } from "../ui/dialog";

export interface AdjustmentsModalProps {
  photo: LibraryPhoto;
  isOpen: boolean;
  onClose: () => void;
  onApply: (adjustments: Adjustments) => void;
  printSettings: PrintSettings;
  selectedFrameSize: FrameSize | null;
  selectedMatBoard: MatBoard | null;
  selectedMatWidth: number | null;
}

export const WORKING_COPY_MAX_SIDE = 1024;
const loadThumbnail = (path: string) => thumbnailCache.getThumbnailFromFile(path);

const SLIDERS: ReadonlyArray<{ key: keyof Adjustments; label: string }> = [
  { key: "brightness", label: "Brightness" },
  { key: "contrast", label: "Contrast" },
  { key: "saturation", label: "Saturation" },
];

// The photo as it prints without its adjustments, at most 1,024 pixels long; the caller's.
async function workingCopyOf(photo: LibraryPhoto): Promise<Mat> {
  const unedited = await findShownImage(uneditedView(photo), loadThumbnail);
  if (!unedited) throw new Error("The photo has no image");
  const image = await loadImageElement(unedited);
  const cv = getImageLibrary();
  const pixels = imageToMat(image);
  try {
    const edited = replayEdits(cv, matSource(cv, pixels), { ...editsOf(photo.operationState), adjustments: NO_ADJUSTMENTS });
    try {
      return downscaleImage(edited, WORKING_COPY_MAX_SIDE);
    } finally {
      edited.delete();
    }
  } finally {
    pixels.delete();
  }
}

// The working copy with these adjustments, as a JPEG data URL.
function previewOf(working: Mat, values: Adjustments): string {
  if (sameAdjustments(values, NO_ADJUSTMENTS)) return matToDataURL(working, "image/jpeg", 0.9);
  const adjusted = adjustImage(working, values);
  try {
    return matToDataURL(adjusted, "image/jpeg", 0.9);
  } finally {
    adjusted.delete();
  }
}

export function AdjustmentsModal(props: AdjustmentsModalProps) {
  const { photo, isOpen, onClose, onApply } = props;
  const [values, setValues] = useState<Adjustments>(NO_ADJUSTMENTS);
  const [preview, setPreview] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const working = useRef<Mat | null>(null);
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
    const { photo: now, printSettings, selectedFrameSize, selectedMatBoard, selectedMatWidth } = latest.current;
    const start = clampAdjustments(now.operationState?.adjustments);
    setValues(start);
    setPreview(null);
    setLoading(true);
    void (async () => {
      const answer = await loadPreviewImage({ photo: now, printSettings, selectedFrameSize, selectedMatBoard, selectedMatWidth }, { loadThumbnail });
      let shown: string | null = now.dataUrl || null;
      if (!answer.success) console.warn("Adjustments: ", answer.error);
      else if (isOpenCVReady()) {
        try {
          const copy = await workingCopyOf(now);
          if (!live) {
            copy.delete();
            return;
          }
          release();
          working.current = copy;
          shown = previewOf(copy, start);
        } catch (error) {
          console.error("Adjustments: the preview could not be made:", error);
        }
      }
      if (!live) return;
      setPreview(shown);
      setLoading(false);
    })();
    return () => {
      live = false;
      release();
    };
  }, [isOpen]);

  const show = (next: Adjustments) => {
    setValues(next);
    if (!working.current) {
      setPreview(photo.dataUrl || null);
      return;
    }
    try {
      setPreview(previewOf(working.current, next));
    } catch (error) {
      console.error("Adjustments: the preview could not be made:", error);
      setPreview(photo.dataUrl || null);
    }
  };

  const reset = () => {
    if (!loading) show(NO_ADJUSTMENTS);
  };

  const apply = () => {
    onApply(values);
    onClose();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent width="800px" autoHeight onClose={onClose} aria-label="Image Adjustments">
        <DialogHeader>
          <h2 className="text-lg font-semibold">Image Adjustments</h2>
        </DialogHeader>
        <DialogBody className="px-6 pb-2">
          <div className="grid grid-cols-2 gap-6">
            <section>
              <h3 className="mb-2 text-sm font-medium text-ink">Preview</h3>
              <div className="flex h-[300px] items-center justify-center rounded-md bg-page">
                {loading ? (
                  <span className="text-sm text-secondary">Applying adjustments...</span>
                ) : preview ? (
                  <img data-adjustments-preview="" src={preview} alt="Adjusted photo" className="max-h-[300px] max-w-[300px] object-contain" />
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
                      onChange={(event) => show(clampAdjustments({ ...values, [key]: Number(event.target.value) }))}
                      className="w-full"
                    />
                  </label>
                ))}
              </div>
            </section>
          </div>
        </DialogBody>
        <DialogFooter>
          <button type="button" onClick={reset} className="h-9 rounded-md bg-gray-100 px-4 text-sm font-medium text-ink hover:bg-gray-200">
            Reset
          </button>
          <button type="button" onClick={apply} className="h-9 rounded-md bg-accent px-4 text-sm font-medium text-white hover:bg-blue-600">
            Apply
          </button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
