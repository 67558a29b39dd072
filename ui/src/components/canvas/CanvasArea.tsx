// The canvas beside the left panel: the selected photo to scale in its frame and mat, or the page
// to print on the Print tab, with the editor's toolbar and dialogs. The photo shown is the photo
// as the print composes it (its crop, enhancement and adjustments replayed on the thumbnail), laid
// out by the same fit mode and marked by the same rule as the printed page.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

import { cropKey, cropOfKey, editsOf } from "../../lib/editor/edits";
import type { EditorEdit } from "../../lib/editor/editsReducer";
import { findShownImage } from "../../lib/editor/imageSource";
import { canvasLayout } from "../../lib/geometry/canvasLayout";
import type { Zoom } from "../../lib/geometry/stage";
import { isImageDataUrl } from "../../lib/photoEdits";
import { thumbnailCache } from "../../lib/thumbnailCache";
import type { ShownFraming } from "../../lib/preview/framing";
import type { Adjustments, CropRect, FrameSize, LibraryPhoto, PrintSettings, Viewport } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";
import { useElementSize } from "./useElementSize";
import { useImageElement } from "./useImageElement";
import { useImageProcessing } from "./useImageProcessing";
import { usePanning } from "./usePanning";
import { AdjustmentsModal } from "../editor/AdjustmentsModal";
import { ImageCropModal } from "../editor/ImageCropModal";
import { ResetPhotoDialog } from "../ui/ResetPhotoDialog";
import { useToast } from "../ui/toast";
import { CanvasCover, CanvasMessage, NoPhoto } from "./CanvasCover";
import { CanvasStage } from "./CanvasStage";
import { CanvasToolbar } from "./CanvasToolbar";

export interface CanvasAreaProps {
  selectedPhoto: LibraryPhoto | null;
  printSettings: PrintSettings;
  // The editor's edits of the photo, for the main page to keep.
  onEdit: (edit: EditorEdit) => void;
  // The chosen framing, or on the Print tab the "Print Preview" frame and no mat.
  framing: ShownFraming;
  // Always the chosen frame.
  originalFrameSize: FrameSize;
  shouldResetCanvas: boolean;
  onCanvasResetComplete: () => void;
  onViewportComputed: (viewport: Viewport) => void;
  savedViewport: Viewport | null;
}

export const RESET_COVER_MS = 200;
export const LOADED_COVER_MS = 300;
export const ENHANCED_COVER_MS = 800;

type OpenDialog = "crop" | "adjust" | "reset" | null;

const loadThumbnail = (path: string) => thumbnailCache.getThumbnailFromFile(path);

// For a photo without a data URL of its own: its thumbnail or its stored file, once asked for.
function useFallbackImage(photo: LibraryPhoto | null, needed: boolean): { url: string | null; done: boolean } {
  const [found, setFound] = useState<{ id: string; url: string | null } | null>(null);
  const photoRef = useLatestRef(photo);
  const id = photo?.id;
  useEffect(() => {
    const now = photoRef.current;
    if (!needed || !now || found?.id === now.id) return;
    let live = true;
    void findShownImage(now, loadThumbnail).then((url) => {
      if (live) setFound({ id: now.id, url });
    });
    return () => {
      live = false;
    };
  }, [id, needed, found, photoRef]);
  return found && found.id === id ? { url: found.url, done: true } : { url: null, done: false };
}

export function CanvasArea(props: CanvasAreaProps) {
  const {
    selectedPhoto: photo,
    printSettings,
    framing,
    originalFrameSize,
    shouldResetCanvas,
    savedViewport,
    onEdit,
    onCanvasResetComplete,
    onViewportComputed,
  } = props;
  const { showError } = useToast();

  const [zoom, setZoom] = useState<Zoom>("Fit");
  const [cropOverride, setCropOverride] = useState<string | null>(null);
  const [dragged, setDragged] = useState<{ layout: string; x: number; y: number } | null>(null);
  const [resetting, setResetting] = useState(false);
  const [enhancing, setEnhancing] = useState(false);
  const [dialog, setDialog] = useState<OpenDialog>(null);

  const reportError = useCallback((message: string) => showError("Reset Error", message), [showError]);
  const editor = useImageProcessing(
    photo,
    (adjustments) => onEdit({ type: "adjust", adjustments }),
    printSettings,
    framing,
    reportError,
    (enabled, enhancement) => onEdit({ type: "enhance", enabled, enhancement }),
  );

  // ---- the image to show

  const edits = photo?.operationState;
  const processed =
    editor.isImageLibraryReady && editor.processedImageUrl && editor.processedEdits !== null && cropOfKey(editor.processedEdits) === cropKey(edits)
      ? editor.processedImageUrl
      : null;
  const ownImage = photo && isImageDataUrl(photo.dataUrl) ? photo.dataUrl : null;
  const fallback = useFallbackImage(photo, !!photo && !processed && !cropOverride && !ownImage);
  const source = photo ? (processed ?? cropOverride ?? ownImage ?? fallback.url) : null;
  const loaded = useImageElement(source, () => console.error("Failed to load image"));
  const image = photo ? loaded.image : null;

  // A new image of the photo's own (a crop, a reset) replaces the crop result shown meanwhile.
  useEffect(() => setCropOverride(null), [photo?.dataUrl]);

  // The cover lifts a moment after the first image is drawn.
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    if (!image) return;
    const timer = setTimeout(() => setRevealed(true), LOADED_COVER_MS);
    return () => clearTimeout(timer);
  }, [image]);
  const unavailable = !!photo && (loaded.failed || (fallback.done && !source));

  // ---- layout

  const container = useRef<HTMLDivElement>(null);
  const room = useElementSize(container, !!photo);
  const layout = canvasLayout({
    frame: framing.frameSize,
    chosenFrame: originalFrameSize,
    settings: printSettings,
    matBoard: framing.matBoard,
    matWidthInches: framing.matWidth,
    zoom,
    room,
    windowSize: window,
    image: image ? { width: image.naturalWidth, height: image.naturalHeight } : null,
    crop: editsOf(edits).cropRect,
    savedViewport,
  });
  const { isPaper, turned, stage, paperProblem, placement, layoutKey, viewport } = layout;

  // The window, in millimetres, is what the main page prints the photo at.
  const latestViewport = useLatestRef(viewport);
  const viewportKey = Object.values(viewport).join(",");
  const hasPhoto = !!photo;
  useEffect(() => {
    if (!hasPhoto || isPaper) return;
    const timer = setTimeout(() => onViewportComputed(latestViewport.current), 0);
    return () => clearTimeout(timer);
  }, [viewportKey, isPaper, hasPhoto, onViewportComputed, latestViewport]);

  // ---- reactions

  useEffect(() => {
    if (!shouldResetCanvas) return;
    if (!photo) {
      onCanvasResetComplete();
      return;
    }
    setResetting(true);
    setDragged(null);
    setCropOverride(null);
    const timer = setTimeout(() => {
      setResetting(false);
      onCanvasResetComplete();
    }, RESET_COVER_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a reset is asked for by the flag alone, with the photo and callback of that moment
  }, [shouldResetCanvas]);

  const handleCrop = (croppedImage: string, cropRect: CropRect) => {
    if (isImageDataUrl(croppedImage)) setCropOverride(croppedImage);
    setDragged(null);
    onEdit({ type: "crop", image: croppedImage, cropRect });
  };

  const handleAdjust = (adjustments: Adjustments) => editor.applyAdjustments(adjustments);

  const handleEnhance = async () => {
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

  const handleResetConfirmed = () => {
    setDialog(null);
    onEdit({ type: "reset" });
    setCropOverride(null);
    setDragged(null);
  };

  // ---- panning the zoomed stage; a press on the photo drags the photo instead

  const stageBox = useRef<HTMLDivElement>(null);
  const onPhoto = (event: ReactMouseEvent) => {
    const box = stageBox.current?.querySelector("[data-canvas-stage]")?.getBoundingClientRect();
    const at = dragged?.layout === layoutKey ? dragged : placement;
    if (!box || !placement || !at) return false;
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    return x >= at.x && x <= at.x + placement.width && y >= at.y && y <= at.y + placement.height;
  };
  const panning = usePanning(container, onPhoto);
  const { measure } = panning;
  useEffect(() => measure(), [measure, stage.width, stage.height, room]);

  const coverShown = !!photo && !unavailable && !paperProblem && (resetting || enhancing || !revealed);
  return (
    <div data-canvas-area="" data-canvas-frame={framing.frameSize.name} className="flex h-full flex-col">
      <CanvasToolbar
        zoom={zoom}
        onZoomChange={setZoom}
        hasPhoto={!!photo}
        isProcessing={editor.isProcessing}
        isEnhancing={enhancing}
        isAutoEnhanced={editor.isAutoEnhanced}
        onCrop={() => setDialog("crop")}
        onEnhance={() => void handleEnhance()}
        onAdjust={() => setDialog("adjust")}
        onReset={() => setDialog("reset")}
      />
      <div className="relative min-h-0 flex-1">
        <div
          ref={container}
          data-canvas-scroll=""
          className={`absolute inset-0 ${zoom === "Fit" ? "overflow-hidden" : "overflow-auto"}`}
          style={{ cursor: panning.cursor }}
          onMouseDown={panning.onMouseDown}
        >
          {!photo ? (
            <NoPhoto />
          ) : paperProblem ? (
            <CanvasMessage title="The paper cannot be shown" message={paperProblem} />
          ) : (
            <div ref={stageBox} className="relative flex min-h-full w-max min-w-full items-center justify-center p-6">
              <CanvasStage
                stage={stage}
                window={layout.window}
                image={image}
                placement={placement}
                dragged={dragged?.layout === layoutKey ? dragged : null}
                clipToWindow={layout.clipToWindow}
                mat={layout.mat}
                marks={layout.marks}
                shownEdits={processed && source === processed ? (editor.processedEdits ?? "") : ""}
                onDragged={(position) => setDragged({ layout: layoutKey, ...position })}
                visible={!resetting}
              />
              {unavailable && (
                <div className="absolute inset-0 flex items-center justify-center">
                  <div className="rounded-lg bg-white/90 px-6 py-4 shadow">
                    <CanvasMessage title="The photo cannot be shown" message="Its image could not be read or decoded. Choose the photo again or reset it." />
                  </div>
                </div>
              )}
            </div>
          )}
        </div>
        <CanvasCover shown={coverShown} enhancing={enhancing} />
      </div>
      {photo && (
        <>
          <ImageCropModal
            photo={photo}
            isOpen={dialog === "crop"}
            onClose={() => setDialog(null)}
            onCrop={handleCrop}
            printSettings={printSettings}
            framing={{ ...framing, frameSize: originalFrameSize }}
            isLandscapeMode={turned}
          />
          <AdjustmentsModal
            photo={photo}
            isOpen={dialog === "adjust"}
            onClose={() => setDialog(null)}
            onApply={handleAdjust}
            printSettings={printSettings}
            framing={framing}
          />
          <ResetPhotoDialog isOpen={dialog === "reset"} onConfirm={handleResetConfirmed} onCancel={() => setDialog(null)} />
        </>
      )}
    </div>
  );
}
