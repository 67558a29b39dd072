// The print settings the main page holds: the stored ones at start, and the selected photo as it is
// shown and printed, whose view lays the photo's adjustments and printed size over them (never
// written beside the photo's edits or the framing), stored as they change; and the printer list,
// whose default printer is chosen when the settings name none of its own.
import { useCallback, useEffect, useMemo, useState, type Dispatch, type SetStateAction } from "react";

import type { SelectedPhoto } from "../../lib/editor/editsReducer";
import { photoView, type PhotoView } from "../../lib/editor/photoView";
import type { Framing } from "../../lib/preview/framing";
import { safeInvoke } from "../../lib/native";
import { SettingsStorage, startingPrintSettings } from "../../lib/settingsStorage";
import type { PrintSettings, PrinterInfo } from "../../lib/types";

export type UpdatePrintSettings = Dispatch<SetStateAction<PrintSettings>>;

export function usePrintSettings(): { ownSettings: PrintSettings; updatePrintSettings: UpdatePrintSettings } {
  const [ownSettings, updatePrintSettings] = useState<PrintSettings>(startingPrintSettings);
  return { ownSettings, updatePrintSettings };
}

// The selected photo's view, worked out once each time the photo, the framing or the settings
// change; its settings are stored as they change, and at once as the page starts, so storage always
// holds a whole record.
export function usePhotoView(selectedPhoto: SelectedPhoto, framing: Framing, ownSettings: PrintSettings): PhotoView {
  const view = useMemo(() => photoView(selectedPhoto, framing, ownSettings), [selectedPhoto, framing, ownSettings]);
  useEffect(() => SettingsStorage.savePrintSettings(view.printSettings), [view.printSettings]);
  return view;
}

// The printer list as the print system gives it now; null when it cannot be read.
async function loadPrinters(): Promise<PrinterInfo[] | null> {
  try {
    const list = await safeInvoke("get_printers_cross_platform");
    return Array.isArray(list) ? list : [];
  } catch (error) {
    console.error("Failed to load printers:", error);
    return null;
  }
}

// The printers, read as the page starts (taking the default printer) and again on `reload`.
export function usePrinters(updatePrintSettings: UpdatePrintSettings) {
  const [printers, setPrinters] = useState<PrinterInfo[]>([]);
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
  }, [updatePrintSettings]);
  const reload = useCallback(async () => {
    const found = await loadPrinters();
    if (found) setPrinters(found);
  }, []);
  return { printers, reload };
}
