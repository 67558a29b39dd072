// The print settings the main page holds: the stored ones at start, with the selected photo's
// adjustments laid over them (never written beside the photo's edits), stored as they change; and
// the printer list, whose default printer is chosen when the settings name none of its own.
import { useCallback, useEffect, useMemo, useState, type Dispatch, type SetStateAction } from "react";

import { photoAdjustments, printSettingsWith, type SelectedPhoto } from "../../lib/editor/editsReducer";
import { safeInvoke } from "../../lib/native";
import { SettingsStorage, startingPrintSettings } from "../../lib/settingsStorage";
import type { PrintSettings, PrinterInfo } from "../../lib/types";

export type UpdatePrintSettings = Dispatch<SetStateAction<PrintSettings>>;

export function usePrintSettings(selectedPhoto: SelectedPhoto): { printSettings: PrintSettings; updatePrintSettings: UpdatePrintSettings } {
  const [ownSettings, updatePrintSettings] = useState<PrintSettings>(startingPrintSettings);
  const { brightness, contrast, saturation } = photoAdjustments(selectedPhoto);
  const printSettings = useMemo(() => printSettingsWith(ownSettings, { brightness, contrast, saturation }), [ownSettings, brightness, contrast, saturation]);
  // Stored as they change, and at once as the page starts, so storage always holds a whole record.
  useEffect(() => SettingsStorage.savePrintSettings(printSettings), [printSettings]);
  return { printSettings, updatePrintSettings };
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
