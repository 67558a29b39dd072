// The main page: title bar, navigation rail, the active tab's panel and the canvas, and the state
// they share.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";

import { offerPageToAutomation } from "../lib/automation";
import { loadPrintPreview, printPreviewFraming } from "../lib/composition/printPreview";
import { replayOperationsForPrint } from "../lib/composition/replayOperationsForPrint";
import { editsReducer, photoAdjustments, printSettingsWith, type EditorEdit } from "../lib/editor/editsReducer";
import { transparentCopyOf } from "../lib/editor/imageSource";
import { MM_PER_INCH } from "../lib/geometry/units";
import { errorText, safeInvoke } from "../lib/native";
import { isImageDataUrl, withDisplayImage, withoutEdits } from "../lib/photoEdits";
import { drawsOwnTitleBar } from "../lib/platform";
import { heldMessage, printPhoto } from "../lib/print/printFlow";
import { printRefusal } from "../lib/print/printRules";
import type { Framing } from "../lib/preview/framing";
import { matWindowRefusal } from "../lib/preview/matWindow";
import {
  SettingsStorage,
  startingFrameSize,
  startingMat,
  startingPrintSettings,
} from "../lib/settingsStorage";
import { thumbnailCache } from "../lib/thumbnailCache";
import type { FrameSize, LibraryPhoto, MatBoard, PrintSettings, PrinterInfo, Viewport } from "../lib/types";
import { keepViewport, printedPhotoSize, withPhotoSize } from "../lib/viewport";
import { AboutDialog } from "./AboutDialog";
import { CanvasArea } from "./canvas/CanvasArea";
import { PhotoLibraryPanel } from "./library/PhotoLibraryPanel";
import { useLatestRef } from "../hooks/useLatestRef";
import { useLibraryNotices } from "../hooks/useLibrarySession";
import { NavigationRail, type Tab } from "./NavigationRail";
import { PreviewPanel } from "./preview/PreviewPanel";
import { PrintPanel } from "./print/PrintPanel";
import { TitleBar } from "./TitleBar";
import { useToast } from "./ui/toast";

const loadThumbnail = (path: string) => thumbnailCache.getThumbnailFromFile(path);

// The page's root elements follow the window, also after a resize or a change to full screen.
function useFullHeightDocument() {
  useEffect(() => {
    const fill = () => {
      for (const element of [document.documentElement, document.body, document.getElementById("root")]) {
        if (element) element.style.height = "100%";
      }
    };
    fill();
    window.addEventListener("resize", fill);
    document.addEventListener("fullscreenchange", fill);
    return () => {
      window.removeEventListener("resize", fill);
      document.removeEventListener("fullscreenchange", fill);
    };
  }, []);
}

// Asks the native side for the platform and sets the window's frame to match: the system's frame
// on macOS, none elsewhere, where the page draws its own title bar.
function useNativePlatform(): string | undefined {
  const [platform, setPlatform] = useState<string>();
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const name = await safeInvoke("get_platform_info");
        if (live) setPlatform(name);
        await safeInvoke("set_window_decorations", { decorations: name === "macos" });
      } catch (error) {
        console.warn("Failed to setup window decorations:", error);
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  return platform;
}

// The frame and mat chosen last time, as storage holds them.
function startingFraming(): Framing {
  const frameSize = startingFrameSize();
  const mat = startingMat();
  return { frameSize, matBoard: mat.board, matWidth: mat.width };
}

export function HomePage() {
  const { showError, showSuccess, showWarning } = useToast();
  useFullHeightDocument();
  const platform = useNativePlatform();
  // Phone uploads are reported whichever tab is shown.
  useLibraryNotices();

  // The selected photo holds its edits; the print settings carry its adjustments.
  const [selectedPhoto, dispatchEdit] = useReducer(editsReducer, null);
  const selectedPhotoRef = useLatestRef(selectedPhoto);
  const [ownSettings, updatePrintSettings] = useState<PrintSettings>(startingPrintSettings);
  const { brightness, contrast, saturation } = photoAdjustments(selectedPhoto);
  const printSettings = useMemo(() => printSettingsWith(ownSettings, { brightness, contrast, saturation }), [ownSettings, brightness, contrast, saturation]);
  const printSettingsRef = useLatestRef(printSettings);
  const [printers, setPrinters] = useState<PrinterInfo[]>([]);
  const [activeTab, setActiveTab] = useState<Tab>("library");
  const [shouldResetCanvas, setShouldResetCanvas] = useState(false);
  const [isPrinting, setIsPrinting] = useState(false);
  const printRunning = useRef(false);
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const [framing, setFraming] = useState<Framing>(startingFraming);
  const [aboutOpen, setAboutOpen] = useState(false);

  // Stored as they change, and at once as the page starts, so storage always holds a whole record.
  useEffect(() => SettingsStorage.savePrintSettings(printSettings), [printSettings]);

  // The printer list as the print system gives it now; null when it cannot be read.
  const loadPrinters = useCallback(async (): Promise<PrinterInfo[] | null> => {
    try {
      const list = await safeInvoke("get_printers_cross_platform");
      return Array.isArray(list) ? list : [];
    } catch (error) {
      console.error("Failed to load printers:", error);
      return null;
    }
  }, []);

  useEffect(() => {
    let live = true;
    void loadPrinters().then((found) => {
      if (!live || !found) return;
      setPrinters(found);
      const preferred = found.find((printer) => printer.is_default);
      if (preferred) updatePrintSettings((now) => (now.printer_name === preferred.name ? now : { ...now, printer_name: preferred.name }));
    });
    return () => {
      live = false;
    };
  }, [loadPrinters, updatePrintSettings]);

  // --- The selected photo ------------------------------------------------------------------------

  const selectionTicket = useRef(0);
  const handlePhotoSelect = useCallback(
    async (photo: LibraryPhoto) => {
      if (photo.id === selectedPhotoRef.current?.id) return;
      const ticket = ++selectionTicket.current;
      const shown = await withDisplayImage(photo, loadThumbnail, transparentCopyOf);
      // A photo chosen meanwhile wins.
      if (ticket === selectionTicket.current) dispatchEdit({ type: "select", photo: shown });
    },
    [selectedPhotoRef],
  );

  useEffect(() => offerPageToAutomation({ selectedPhoto: () => selectedPhotoRef.current }), [selectedPhotoRef]);

  const handlePhotoDeleted = useCallback((photoId: string) => dispatchEdit({ type: "deleted", photoId }), []);

  // --- Edits coming back from the canvas and its dialogs --------------------------------------------

  // A reset reads the photo's stored thumbnail again; every other edit goes to the photo as it is.
  const resetPhoto = useCallback(async () => {
    const photo = selectedPhotoRef.current;
    if (!photo) return;
    try {
      thumbnailCache.clearPhotoCache(photo.id);
      if (photo.thumbnail_path) thumbnailCache.clearFileCache(photo.thumbnail_path);
      const reloaded = await withDisplayImage(withoutEdits(photo), loadThumbnail, transparentCopyOf);
      dispatchEdit({ type: "reset", photoId: photo.id, dataUrl: reloaded.dataUrl });
      setShouldResetCanvas(true);
    } catch (error) {
      showError("Reset Failed", `Failed to reset photo: ${errorText(error)}`);
    }
  }, [selectedPhotoRef, showError]);

  const handleEdit = useCallback(
    (edit: EditorEdit) => {
      if (edit.type === "reset") void resetPhoto();
      else if (edit.type === "crop" && !isImageDataUrl(edit.image)) showError("Crop Failed", "Invalid cropped image data");
      else dispatchEdit(edit);
    },
    [resetPhoto, showError],
  );

  const requestCanvasReset = useCallback(() => setShouldResetCanvas(true), []);
  const completeCanvasReset = useCallback(() => setShouldResetCanvas(false), []);

  const handleViewportComputed = useCallback(
    (next: Viewport) => {
      setViewport((kept) => keepViewport(kept, next));
      updatePrintSettings((now) => withPhotoSize(now, next.innerWidth_mm, next.innerHeight_mm));
    },
    [updatePrintSettings],
  );

  // --- Frame and mat choices --------------------------------------------------------------------

  // A frame or mat that would leave the photo no window is refused, and the operator told how wide
  // the mat may be.
  const refusedMat = useCallback(
    (candidate: Framing) => {
      const refusal = matWindowRefusal(candidate);
      if (refusal) showError("Mat Too Wide", refusal);
      return refusal !== null;
    },
    [showError],
  );

  const handleFrameSizeChange = useCallback(
    (frame: FrameSize) => {
      if (refusedMat({ ...framing, frameSize: frame })) return;
      console.log("HomePage: Frame Size changed", frame.name, `${frame.width_mm} x ${frame.height_mm} mm`);
      setFraming((now) => ({ ...now, frameSize: frame }));
      SettingsStorage.saveFrameSize(frame);
    },
    [framing, refusedMat],
  );

  const handleMatBoardChange = useCallback(
    (board: MatBoard | null, width: number | null) => {
      const inches = typeof width === "number" && Number.isFinite(width) && width >= 0 ? width : 0;
      if (refusedMat({ ...framing, matBoard: board, matWidth: inches })) return;
      console.log("HomePage: Mat Board changed", board?.name ?? "None", inches);
      setFraming((now) => ({ ...now, matBoard: board, matWidth: inches }));
      SettingsStorage.saveMatBoard(board);
      SettingsStorage.saveMatWidth(inches);
      updatePrintSettings((now) => ({ ...now, border_mm: inches * MM_PER_INCH }));
    },
    [framing, refusedMat, updatePrintSettings],
  );

  // --- The Print tab --------------------------------------------------------------------------------

  const handleSettingsChange = useCallback((settings: PrintSettings) => updatePrintSettings(() => settings), [updatePrintSettings]);

  // The chosen frame (never the paper's pseudo frame) places the print's corner marks.
  const handlePrint = useCallback(async () => {
    const photo = selectedPhotoRef.current;
    const settings = printSettingsRef.current;
    if (!photo || !settings.printer_name) {
      showWarning("Print Error", "Please select a photo and printer");
      return;
    }
    if (printRunning.current) return;
    // Nothing is printed cut off or with the photo hidden by its mat.
    const refusal = printRefusal(settings, framing);
    if (refusal) {
      showError("Print Failed", `Print failed: ${refusal}`);
      return;
    }
    printRunning.current = true;
    setIsPrinting(true);
    try {
      const outcome = await printPhoto(photo, settings, framing.frameSize, replayOperationsForPrint);
      if (!outcome.printed) {
        showError("Print Failed", `Print failed: ${outcome.error}`);
        // A failure often changes the printer's state (stopped, not accepting): the list shows it.
        const found = await loadPrinters();
        if (found) setPrinters(found);
      } else if (outcome.held !== undefined) {
        showWarning("Printer Paused", heldMessage(settings.printer_name, outcome.held));
      } else {
        showSuccess("Print Success", "Print job sent successfully!");
      }
    } finally {
      printRunning.current = false;
      setIsPrinting(false);
    }
  }, [framing, loadPrinters, printSettingsRef, selectedPhotoRef, showError, showSuccess, showWarning]);

  const { paper_width_mm: paperWidth, paper_height_mm: paperHeight } = printSettings;
  const selectedId = selectedPhoto?.id;
  useEffect(() => {
    if (activeTab !== "print" || !selectedId || !paperWidth || !paperHeight) return;
    let live = true;
    console.log("HomePage: Print panel activated, triggering canvas reset");
    loadPrintPreview({ printSettings, selectedPhoto, viewport })
      .then((answer) => {
        if (!live) return;
        if (answer.success) setShouldResetCanvas(true);
        else showError("Canvas Reset Failed", answer.error || "Failed to reset canvas");
      })
      .catch(() => {
        if (live) showError("Canvas Reset Error", "An unexpected error occurred while resetting canvas");
      });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of tab, photo or paper asks again; the rest is read as it is then
  }, [activeTab, selectedId, paperWidth, paperHeight, showError]);

  // While the paper is shown, the printed photo is the kept viewport's window or the frame less the mat.
  useEffect(() => {
    if (activeTab !== "print") return;
    const size = printedPhotoSize(viewport, framing);
    updatePrintSettings((now) => withPhotoSize(now, size.width_mm, size.height_mm));
  }, [activeTab, viewport, framing, updatePrintSettings]);

  const onPrintTab = activeTab === "print";
  return (
    <div className="flex h-full flex-col bg-page text-ink">
      {drawsOwnTitleBar(platform) && <TitleBar />}
      <div className="flex min-h-0 flex-1">
        <NavigationRail activeTab={activeTab} onSelect={setActiveTab} onAbout={() => setAboutOpen(true)} />
        <aside className="panel-scrollbar w-60 shrink-0 overflow-y-auto border-r border-divider bg-white">
          {activeTab === "library" && (
            <PhotoLibraryPanel selectedPhoto={selectedPhoto} onPhotoSelect={handlePhotoSelect} onPhotoDeleted={handlePhotoDeleted} />
          )}
          {activeTab === "preview" && (
            <PreviewPanel framing={framing} onFrameSizeChange={handleFrameSizeChange} onMatBoardChange={handleMatBoardChange} />
          )}
          {onPrintTab && (
            <PrintPanel
              printers={printers}
              printSettings={printSettings}
              onSettingsChange={handleSettingsChange}
              selectedPhoto={selectedPhoto}
              onPrint={() => void handlePrint()}
              isPrinting={isPrinting}
              onOrientationChange={requestCanvasReset}
              printRefusal={selectedPhoto ? printRefusal(printSettings, framing) : null}
            />
          )}
        </aside>
        <main className="min-w-0 flex-1 overflow-hidden bg-page">
          <CanvasArea
            key={selectedPhoto?.id ?? "no-photo"}
            selectedPhoto={selectedPhoto}
            printSettings={printSettings}
            onEdit={handleEdit}
            framing={onPrintTab ? printPreviewFraming(printSettings) : framing}
            originalFrameSize={framing.frameSize}
            shouldResetCanvas={shouldResetCanvas}
            onCanvasResetComplete={completeCanvasReset}
            onViewportComputed={handleViewportComputed}
            savedViewport={viewport}
          />
        </main>
      </div>
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
    </div>
  );
}
