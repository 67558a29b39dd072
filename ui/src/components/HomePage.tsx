// The main page: title bar, navigation rail, the active tab's panel and the canvas, and the state
// they share (each part of it in a hook of its own under home/).
import { useCallback, useEffect, useState } from "react";

import { offerPageToAutomation } from "../lib/automation";
import { printPreviewFraming } from "../lib/composition/printPreview";
import { drawsOwnTitleBar } from "../lib/platform";
import { printRefusal } from "../lib/print/printRules";
import type { PrintSettings, Viewport } from "../lib/types";
import { keepViewport } from "../lib/viewport";
import { AboutDialog } from "./AboutDialog";
import { CanvasArea } from "./canvas/CanvasArea";
import { LeftPanel } from "./home/LeftPanel";
import { useFramingChoice } from "./home/useFramingChoice";
import { useFullHeightDocument, useNativePlatform } from "./home/usePageFrame";
import { usePrintAction, usePrintTab } from "./home/usePrintTab";
import { usePhotoView, usePrinters, usePrintSettings } from "./home/usePrintSettings";
import { useSelectedPhoto } from "./home/useSelectedPhoto";
import { PhotoLibraryPanel } from "./library/PhotoLibraryPanel";
import { useLatestRef } from "../hooks/useLatestRef";
import { useLibraryNotices } from "../hooks/useLibrarySession";
import { NavigationRail, type Tab } from "./NavigationRail";
import { PreviewPanel } from "./preview/PreviewPanel";
import { PrintPanel } from "./print/PrintPanel";
import { TitleBar } from "./TitleBar";
import { useToast } from "./ui/toast";

export function HomePage() {
  const toasts = useToast();
  const { showError } = toasts;
  useFullHeightDocument();
  const platform = useNativePlatform();
  // Phone uploads are reported whichever tab is shown.
  useLibraryNotices();

  const [activeTab, setActiveTab] = useState<Tab>("library");
  const [shouldResetCanvas, setShouldResetCanvas] = useState(false);
  const requestCanvasReset = useCallback(() => setShouldResetCanvas(true), []);
  const completeCanvasReset = useCallback(() => setShouldResetCanvas(false), []);
  const [viewport, setViewport] = useState<Viewport | null>(null);
  const [aboutOpen, setAboutOpen] = useState(false);

  // The selected photo holds its edits; its view, worked out here once, is what the canvas draws and
  // the print prints: the print settings with its adjustments and its printed size.
  const { selectedPhoto, selectedPhotoRef, handlePhotoSelect, handlePhotoDeleted, handleEdit } = useSelectedPhoto(showError, requestCanvasReset);
  useEffect(() => offerPageToAutomation({ selectedPhoto: () => selectedPhotoRef.current }), [selectedPhotoRef]);
  const { ownSettings, updatePrintSettings } = usePrintSettings();
  const { printers, reload: reloadPrinters } = usePrinters(updatePrintSettings);
  const { framing, handleFrameSizeChange, handleMatBoardChange } = useFramingChoice(showError, updatePrintSettings);
  const view = usePhotoView(selectedPhoto, framing, ownSettings);
  const { printSettings } = view;
  const printSettingsRef = useLatestRef(printSettings);
  const handleSettingsChange = useCallback((settings: PrintSettings) => updatePrintSettings(() => settings), [updatePrintSettings]);

  // The canvas reports its window; the kept one is handed back to it and to the Print tab's start.
  const handleViewportComputed = useCallback((next: Viewport) => setViewport((kept) => keepViewport(kept, next)), []);

  const { isPrinting, handlePrint } = usePrintAction({ selectedPhotoRef, printSettingsRef, framing, reloadPrinters, toasts });
  usePrintTab({ shown: activeTab === "print", selectedPhoto, printSettings, viewport, requestCanvasReset, showError });

  const onPrintTab = activeTab === "print";
  return (
    <div className="flex h-full flex-col bg-page text-ink">
      {drawsOwnTitleBar(platform) && <TitleBar />}
      <div className="flex min-h-0 flex-1">
        <NavigationRail activeTab={activeTab} onSelect={setActiveTab} onAbout={() => setAboutOpen(true)} />
        <LeftPanel key={activeTab} tab={activeTab}>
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
        </LeftPanel>
        <main className="min-w-0 flex-1 overflow-hidden bg-page">
          <CanvasArea
            key={selectedPhoto?.id ?? "no-photo"}
            selectedPhoto={selectedPhoto}
            printSettings={printSettings}
            photoView={view}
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
