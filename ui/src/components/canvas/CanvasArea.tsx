// The canvas beside the left panel: the selected photo to scale in its frame and mat, or the page
// to print on the Print tab, with the editor's toolbar and dialogs. The photo shown is the photo
// as the print composes it (its crop, enhancement and adjustments replayed on the thumbnail), laid
// out by the same fit mode and marked by the same rule as the printed page.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";

import { isImageDataUrl } from "../../lib/editor/edits";
import type { PhotoView } from "../../lib/editor/photoView";
import type { EditorEdit } from "../../lib/editor/editsReducer";
import { canvasLayout, type CanvasLayout } from "../../lib/geometry/canvasLayout";
import type { Zoom } from "../../lib/geometry/stage";
import type { Point, Size } from "../../lib/geometry/units";
import type { ShownFraming } from "../../lib/preview/framing";
import type { CropRect, FrameSize, LibraryPhoto, PrintSettings, Viewport } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";
import { useToast } from "../ui/toast";
import { CanvasCover, CanvasMessage, NoPhoto } from "./CanvasCover";
import { CanvasDialogs, type OpenDialog } from "./CanvasDialogs";
import { CanvasStage } from "./CanvasStage";
import { CanvasToolbar } from "./CanvasToolbar";
import { useCanvasReset, useClickAfterDrawing, useEnhanceAction } from "./useCanvasActions";
import { useElementSize } from "./useElementSize";
import { useImageProcessing } from "./useImageProcessing";
import { usePanning } from "./usePanning";
import { useShownImage } from "./useShownImage";

export interface CanvasAreaProps {
  selectedPhoto: LibraryPhoto | null;
  printSettings: PrintSettings;
  // The photo as it is shown and printed: the two above, its edits and how its frame hangs.
  photoView: PhotoView;
  // The editor's edits of the photo, for the main page to keep.
  onEdit: (edit: EditorEdit) => void;
  // The chosen framing, or on the Print tab the "Print Preview" frame and no mat.
  framing: ShownFraming;
  // Always the chosen frame.
  originalFrameSize: FrameSize;
  shouldResetCanvas: boolean;
  onCanvasResetComplete: () => void;
  onViewportComputed: (viewport: Viewport) => void;
  // The viewport the main page kept: on the Print tab the photo moves by its offsets.
  savedViewport: Viewport | null;
}

type Dragged = Point<number> & { layout: string };

// The window, in millimetres, is what the main page prints the photo at: reported once the layout
// is final (the image is there, or cannot be), on the next turn, and again whenever it changes.
function useViewportReport(viewport: Viewport, report: boolean, onViewportComputed: (viewport: Viewport) => void) {
  const latest = useLatestRef(viewport);
  const key = Object.values(viewport).join(",");
  useEffect(() => {
    if (!report) return;
    const timer = setTimeout(() => onViewportComputed(latest.current), 0);
    return () => clearTimeout(timer);
  }, [key, report, onViewportComputed, latest]);
}

// Panning the zoomed stage; a press on the photo drags the photo instead.
function useStagePanning(container: RefObject<HTMLDivElement | null>, layout: CanvasLayout, dragged: Dragged | null, room: Size<number> | null) {
  const stageBox = useRef<HTMLDivElement>(null);
  const { placement, layoutKey, stage } = layout;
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
  return { ...panning, stageBox };
}

// A stage larger than the view (zoomed, or the Print tab's paper at a zoom chosen on another tab)
// opens on its middle, where the photo's window is centred, not on its top-left corner, which on
// the paper is white. Panning moves it from there; the next change of the stage centres it again.
function useCentredView(container: RefObject<HTMLDivElement | null>, stageKey: string) {
  useLayoutEffect(() => {
    const box = container.current;
    if (!box) return;
    box.scrollLeft = Math.max(0, (box.scrollWidth - box.clientWidth) / 2);
    box.scrollTop = Math.max(0, (box.scrollHeight - box.clientHeight) / 2);
  }, [container, stageKey]);
}

export function CanvasArea(props: CanvasAreaProps) {
  const { selectedPhoto: photo, printSettings, framing, originalFrameSize, shouldResetCanvas, onEdit, onCanvasResetComplete, onViewportComputed } = props;
  const { showError } = useToast();

  const [zoom, setZoom] = useState<Zoom>("Fit");
  const [dragged, setDragged] = useState<Dragged | null>(null);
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
  const shown = useShownImage(photo, editor);
  const { image, unavailable, showCropResult } = shown;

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
    turned: props.photoView.turned,
    savedViewport: props.savedViewport,
  });
  const { isPaper, turned, stage, paperProblem, placement, layoutKey } = layout;
  // Before its image is there the photo's frame may still turn: the window is reported once.
  useViewportReport(layout.viewport, !!photo && !isPaper && (!!image || unavailable), onViewportComputed);

  const dropShownChanges = () => {
    setDragged(null);
    showCropResult(null);
  };
  const resetting = useCanvasReset(shouldResetCanvas, !!photo, dropShownChanges, onCanvasResetComplete);
  const enhance = useEnhanceAction(editor, showError);
  const afterDrawing = useClickAfterDrawing(editor.isDrawingEdits);
  const panning = useStagePanning(container, layout, dragged, room);
  useCentredView(container, [zoom, isPaper, stage.width, stage.height, !!photo && !paperProblem].join("|"));

  const handleCrop = (croppedImage: string, cropRect: CropRect) => {
    if (isImageDataUrl(croppedImage)) showCropResult(croppedImage);
    setDragged(null);
    onEdit({ type: "crop", image: croppedImage, cropRect });
  };

  const handleResetConfirmed = () => {
    setDialog(null);
    onEdit({ type: "reset" });
    dropShownChanges();
  };

  const coverShown = !!photo && !unavailable && !paperProblem && (resetting || enhance.enhancing || !shown.revealed);
  return (
    <div data-canvas-area="" data-canvas-frame={framing.frameSize.name} className="flex h-full flex-col">
      <CanvasToolbar
        zoom={zoom}
        onZoomChange={setZoom}
        hasPhoto={!!photo}
        isProcessing={editor.isProcessing && !editor.isDrawingEdits}
        isDrawing={editor.isDrawingEdits}
        isWaiting={afterDrawing.waiting}
        isEnhancing={enhance.enhancing}
        isAutoEnhanced={editor.isAutoEnhanced}
        onCrop={afterDrawing.honour(() => setDialog("crop"))}
        onEnhance={afterDrawing.honour(() => void enhance.toggle())}
        onAdjust={afterDrawing.honour(() => setDialog("adjust"))}
        onReset={afterDrawing.honour(() => setDialog("reset"))}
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
            <div ref={panning.stageBox} className="relative flex min-h-full w-max min-w-full items-center justify-center p-6">
              <CanvasStage
                stage={stage}
                window={layout.window}
                image={image}
                placement={placement}
                dragged={dragged?.layout === layoutKey ? dragged : null}
                clipToWindow={layout.clipToWindow}
                mat={layout.mat}
                marks={layout.marks}
                shownEdits={shown.shownEdits}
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
        <CanvasCover shown={coverShown} enhancing={enhance.enhancing} />
      </div>
      {photo && (
        <CanvasDialogs
          photo={photo}
          open={dialog}
          onClose={() => setDialog(null)}
          printSettings={printSettings}
          framing={framing}
          originalFrameSize={originalFrameSize}
          turned={turned}
          onCrop={handleCrop}
          onAdjust={(adjustments) => editor.applyAdjustments(adjustments)}
          onResetConfirmed={handleResetConfirmed}
        />
      )}
    </div>
  );
}
