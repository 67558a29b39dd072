// "Crop Image": a selection over the photo held to the frame's aspect, a turn, and a small preview
// of the result. A photo cropped before is cropped again as one crop of its unedited image, and the
// preview is drawn from that image by that one crop, as the print cuts it.
import { RotateCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import ReactCrop, { type PixelCrop } from "react-image-crop";
import "react-image-crop/dist/ReactCrop.css";

import { cropPixelRect } from "../../lib/geometry/print";
import { getBestImageSource, uneditedView } from "../../lib/editor/imageSource";
import { loadPreviewImage } from "../../lib/editor/previewLoader";
import {
  ASPECT_BUTTONS,
  aspectButtonText,
  combineCrops,
  cropRectOf,
  firstSelection,
  frameCropAspect,
  isAspectButtonActive,
  MIN_SELECTION,
  pressAspectButton,
  previewCanvasSize,
  toggleTurn,
  turnedCropPlan,
  turnedCropWithinPhoto,
  type CropAspect,
  type Selection,
} from "../../lib/geometry/crop";
import { loadImageElement } from "../../lib/imaging/imageOps";
import { isImageDataUrl } from "../../lib/editor/edits";
import type { ShownFraming } from "../../lib/preview/framing";
import type { CropRect, FrameSize, LibraryPhoto, PrintSettings } from "../../lib/types";
import { EditorDialog, type EditorDialogLook } from "./EditorDialog";

interface ImageCropModalProps {
  photo: LibraryPhoto;
  isOpen: boolean;
  onClose: () => void;
  onCrop: (croppedImage: string, cropRect: CropRect) => void;
  printSettings: PrintSettings;
  framing: ShownFraming | null;
  isLandscapeMode: boolean;
}

const LOOK: EditorDialogLook = { title: "Crop Image", width: "700px", bodyClassName: "px-6" };
const SHOWN_MAX_PX = 400;
const PREVIEW_MAX_HEIGHT_PX = 200;
const RESULT_QUALITY = 0.9;

// Draws the crop of the image as the print cuts and turns it: on white (transparent pixels show
// the paper), a turned crop kept within the photo and turned clockwise about its centre.
function drawCrop(canvas: HTMLCanvasElement, image: HTMLImageElement, crop: CropRect, pixelRatio: number): void {
  const natural = { width: image.naturalWidth, height: image.naturalHeight };
  const turned = turnedCropPlan(crop, natural);
  const piece = turned ? turned.size : cropPixelRect(natural.width, natural.height, crop);
  const size = previewCanvasSize(piece, pixelRatio);
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) return;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, size.width, size.height);
  if (!turned) {
    const rect = cropPixelRect(natural.width, natural.height, crop);
    context.drawImage(image, rect.x, rect.y, rect.width, rect.height, 0, 0, size.width, size.height);
    return;
  }
  context.translate(size.width / 2, size.height / 2);
  context.scale(size.width / turned.size.width, size.height / turned.size.height);
  context.rotate((turned.turn * Math.PI) / 180);
  context.translate(-(turned.region.x + turned.centre.x), -(turned.region.y + turned.centre.y));
  context.drawImage(image, 0, 0);
}

// The image the dialog shows: the editor's preview image, else the photo's own, else its stored one.
async function shownImageOf(props: ImageCropModalProps): Promise<string | null> {
  const { photo, printSettings, framing } = props;
  const answer = await loadPreviewImage({ photo, printSettings, framing });
  if (answer.success) return answer.imageUrl;
  console.warn("Crop & Rotate: ", answer.error);
  if (isImageDataUrl(photo.dataUrl)) return photo.dataUrl;
  const best = await getBestImageSource(photo);
  return isImageDataUrl(best) ? best : null;
}

const startingAspect = (frame: FrameSize | null, turned: boolean): CropAspect => (frame ? frameCropAspect(frame, turned) : { aspect: undefined, label: "free", turned });

export function ImageCropModal(props: ImageCropModalProps) {
  const { photo, isOpen, onClose, onCrop, framing, isLandscapeMode } = props;
  const frameSize = framing?.frameSize ?? null;
  const [shownUrl, setShownUrl] = useState<string | null | undefined>(undefined);
  const [base, setBase] = useState<HTMLImageElement | null>(null);
  const [aspect, setAspect] = useState<CropAspect>(() => startingAspect(frameSize, isLandscapeMode));
  const [selection, setSelection] = useState<PixelCrop | undefined>();
  const [finished, setFinished] = useState(false);
  const [scale, setScale] = useState(1);
  const [rotation, setRotation] = useState(0);
  const [combined, setCombined] = useState<CropRect | null>(null);
  // The shown image turns about the selection's centre and zooms in as the print does, so that the
  // selection shows what a turned crop keeps.
  const [turnedView, setTurnedView] = useState<{ originX: number; originY: number; zoom: number } | null>(null);
  const shown = useRef<HTMLImageElement>(null);
  const preview = useRef<HTMLCanvasElement>(null);
  const latest = useRef(props);
  latest.current = props;

  // Each opening starts afresh: the image, no selection, no scale or turn, the frame's aspect.
  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    setShownUrl(undefined);
    setBase(null);
    setSelection(undefined);
    setFinished(false);
    setScale(1);
    setRotation(0);
    setCombined(null);
    void (async () => {
      const url = await shownImageOf(latest.current);
      if (!live) return;
      setShownUrl(url);
      const now = latest.current.photo;
      // A cropped photo is cropped again from its unedited image.
      const unedited = now.operationState?.cropRect ? await getBestImageSource(uneditedView(now)) : url;
      if (!unedited) return;
      const image = await loadImageElement(unedited).catch(() => null);
      if (live) setBase(image);
    })();
    return () => {
      live = false;
    };
  }, [isOpen, photo.id, photo.dataUrl]);

  useEffect(() => {
    if (isOpen) setAspect(startingAspect(frameSize, isLandscapeMode));
  }, [isOpen, frameSize, isLandscapeMode]);

  const shownSize = () => {
    const image = shown.current;
    return image && image.clientWidth > 0 ? { width: image.clientWidth, height: image.clientHeight } : null;
  };
  const naturalSize = () => {
    const image = shown.current;
    return image ? { width: image.naturalWidth, height: image.naturalHeight } : null;
  };

  // The dialog's own selection is a finished one: the widget reports it only when its box has been
  // measured by then, which a dialog still opening may not have.
  const selectFirst = (value: number | undefined) => {
    const size = shownSize();
    if (!size) return;
    setSelection({ unit: "px", ...firstSelection(size, value) });
    setFinished(true);
  };

  const changeAspect = (next: CropAspect) => {
    setAspect(next);
    if (next.aspect !== undefined) selectFirst(next.aspect);
  };

  // The crop the selection makes, as one crop of the unedited image, and its preview.
  useEffect(() => {
    const size = shownSize();
    const natural = naturalSize();
    if (!isOpen || !size || !natural || !base) return;
    const whole: Selection = { x: 0, y: 0, ...size };
    const chosen = selection && selection.width > 0 ? selection : whole;
    const next = cropRectOf(chosen, size, natural, rotation);
    const kept = turnedCropWithinPhoto(next, natural);
    setTurnedView(
      rotation % 360 !== 0 && next.width > 0
        ? { originX: chosen.x + chosen.width / 2, originY: chosen.y + chosen.height / 2, zoom: kept.width / next.width }
        : null,
    );
    const answer = combineCrops(latest.current.photo.operationState?.cropRect, next, { width: base.naturalWidth, height: base.naturalHeight });
    setCombined(answer);
    if (preview.current) drawCrop(preview.current, base, answer, window.devicePixelRatio || 1);
  }, [isOpen, selection, rotation, base, shownUrl]);

  const apply = () => {
    if (!combined || !preview.current) return;
    onCrop(preview.current.toDataURL("image/jpeg", RESULT_QUALITY), combined);
    onClose();
  };

  return (
    <EditorDialog look={LOOK} isOpen={isOpen} onClose={onClose} otherButton={{ text: "Cancel", onClick: onClose }} onApply={apply} canApply={finished && !!combined}>
      <div className="mb-3 flex flex-wrap gap-1.5" data-aspect-buttons="">
        {ASPECT_BUTTONS.map((button) => {
          const text = aspectButtonText(button, aspect.turned);
          const active = isAspectButtonActive(button, aspect);
          return (
            <button
              key={text}
              type="button"
              aria-pressed={active}
              onClick={() => changeAspect(pressAspectButton(button, aspect))}
              className={`h-8 rounded-md border px-2.5 text-xs font-medium ${active ? "border-accent bg-accent text-white" : "border-control bg-white text-ink hover:bg-gray-50"}`}
            >
              {text}
            </button>
          );
        })}
        <button
          type="button"
          title="Toggle orientation"
          aria-pressed={aspect.turned}
          onClick={() => changeAspect(toggleTurn(aspect))}
          className={`flex h-8 items-center gap-1 rounded-md border px-2.5 text-xs font-medium ${
            aspect.turned ? "border-green-600 bg-green-600 text-white" : "border-control bg-white text-ink hover:bg-gray-50"
          }`}
        >
          <RotateCw aria-hidden className="h-3.5 w-3.5" />
          Rotate
        </button>
      </div>
      <div className="flex min-h-[200px] items-center justify-center overflow-hidden rounded-md bg-page p-2">
        {shownUrl === null ? (
          <div className="text-center">
            <p className="text-sm font-medium text-ink">No image available</p>
            <p className="text-xs text-secondary">Please select a valid image</p>
          </div>
        ) : shownUrl ? (
          <ReactCrop
            crop={selection}
            onChange={(pixels) => setSelection(pixels)}
            onComplete={() => setFinished(true)}
            aspect={aspect.aspect}
            minWidth={MIN_SELECTION}
            minHeight={MIN_SELECTION}
            keepSelection
          >
            <img
              ref={shown}
              src={shownUrl}
              alt="Photo to crop"
              crossOrigin="anonymous"
              onLoad={() => selectFirst(aspect.aspect)}
              style={{
                maxWidth: SHOWN_MAX_PX,
                maxHeight: SHOWN_MAX_PX,
                backgroundColor: "#ffffff",
                transform: `scale(${scale / (turnedView?.zoom ?? 1)}) rotate(${rotation}deg)`,
                ...(turnedView ? { transformOrigin: `${turnedView.originX}px ${turnedView.originY}px` } : {}),
              }}
            />
          </ReactCrop>
        ) : (
          <p className="text-sm text-secondary">Loading image...</p>
        )}
      </div>
      <div className="mt-4 grid grid-cols-2 gap-4">
        <label className="text-sm text-ink">
          <span className="mb-1 block">Scale: {scale.toFixed(1)}</span>
          <input
            type="range"
            name="scale"
            min={0.5}
            max={2}
            step={0.1}
            value={scale}
            onChange={(event) => setScale(Number(event.target.value))}
            className="w-full"
          />
        </label>
        <label className="text-sm text-ink">
          <span className="mb-1 block">Rotate: {rotation}°</span>
          <input
            type="range"
            name="rotate"
            min={-180}
            max={180}
            step={1}
            value={rotation}
            onChange={(event) => setRotation(Number(event.target.value))}
            className="w-full"
          />
        </label>
      </div>
      <div className="mt-4 flex flex-col items-center gap-1 pb-2">
        <span className="text-xs text-secondary">Preview</span>
        <canvas
          ref={preview}
          data-crop-preview=""
          className="max-w-full rounded border border-divider"
          style={{ maxHeight: PREVIEW_MAX_HEIGHT_PX, visibility: combined ? "visible" : "hidden" }}
        />
      </div>
    </EditorDialog>
  );
}
