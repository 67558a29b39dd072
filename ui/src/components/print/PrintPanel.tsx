// The Print tab's panel: printer, paper, colour profile, orientation and the Print button.
import type { LibraryPhoto, PrintSettings, PrinterInfo } from "../../lib/types";
import { PanelPlaceholder } from "../PanelPlaceholder";

export interface PrintPanelProps {
  printers: PrinterInfo[];
  printSettings: PrintSettings;
  // Replaces the whole settings record.
  onSettingsChange: (settings: PrintSettings) => void;
  selectedPhoto: LibraryPhoto | null;
  onPrint: () => void;
  isPrinting: boolean;
  onOrientationChange: () => void;
}

export function PrintPanel(_props: PrintPanelProps) {
  return <PanelPlaceholder name="Print" />;
}
