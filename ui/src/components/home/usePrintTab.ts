// The Print tab: the print of the selected photo, and what the tab does while it is shown (the
// canvas reset as it opens, a print worker waiting).
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

import { loadPrintPreview } from "../../lib/composition/printPreview";
import { heldMessage, printPhoto } from "../../lib/print/printFlow";
import { printRefusal } from "../../lib/print/printRules";
import { printWorkers } from "../../lib/print/printWorker";
import type { Framing } from "../../lib/preview/framing";
import type { LibraryPhoto, PrintSettings, Viewport } from "../../lib/types";
import type { useToast } from "../ui/toast";

type Toasts = Pick<ReturnType<typeof useToast>, "showError" | "showSuccess" | "showWarning">;

interface PrintInputs {
  selectedPhotoRef: RefObject<LibraryPhoto | null>;
  printSettingsRef: RefObject<PrintSettings>;
  framing: Framing;
  reloadPrinters: () => Promise<void>;
  toasts: Toasts;
}

// The chosen frame (never the paper's pseudo frame) places the print's corner marks.
export function usePrintAction({ selectedPhotoRef, printSettingsRef, framing, reloadPrinters, toasts }: PrintInputs) {
  const { showError, showSuccess, showWarning } = toasts;
  const [isPrinting, setIsPrinting] = useState(false);
  const printRunning = useRef(false);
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
      const outcome = await printPhoto(photo, settings, framing.frameSize, printWorkers.print);
      if (!outcome.printed) {
        showError("Print Failed", `Print failed: ${outcome.error}`);
        // A failure often changes the printer's state (stopped, not accepting): the list shows it.
        await reloadPrinters();
      } else if (outcome.held !== undefined) {
        showWarning("Printer Paused", heldMessage(settings.printer_name, outcome.held));
      } else {
        showSuccess("Print Success", "Print job sent successfully!");
      }
    } finally {
      printRunning.current = false;
      setIsPrinting(false);
    }
  }, [framing, reloadPrinters, printSettingsRef, selectedPhotoRef, showError, showSuccess, showWarning]);
  return { isPrinting, handlePrint };
}

interface PrintTabInputs {
  shown: boolean;
  selectedPhoto: LibraryPhoto | null;
  printSettings: PrintSettings;
  viewport: Viewport | null;
  requestCanvasReset: () => void;
  showError: (title: string, message: string) => void;
}

export function usePrintTab({ shown, selectedPhoto, printSettings, viewport, requestCanvasReset, showError }: PrintTabInputs) {
  const { paper_width_mm: paperWidth, paper_height_mm: paperHeight } = printSettings;
  const selectedId = selectedPhoto?.id;
  useEffect(() => {
    if (!shown || !selectedId || !paperWidth || !paperHeight) return;
    let live = true;
    console.log("HomePage: Print panel activated, triggering canvas reset");
    loadPrintPreview({ printSettings, selectedPhoto, viewport })
      .then((answer) => {
        if (!live) return;
        if (answer.success) requestCanvasReset();
        else showError("Canvas Reset Failed", answer.error || "Failed to reset canvas");
      })
      .catch(() => {
        if (live) showError("Canvas Reset Error", "An unexpected error occurred while resetting canvas");
      });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of tab, photo or paper asks again; the rest is read as it is then
  }, [shown, selectedId, paperWidth, paperHeight, showError]);

  // While the Print tab is shown an image worker waits with its library loaded, so a print starts at once.
  useEffect(() => {
    if (!shown) return;
    printWorkers.warm();
    return () => printWorkers.cool();
  }, [shown]);
}
