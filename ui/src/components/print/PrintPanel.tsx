// The Print tab's panel: printer, paper, colour profile, orientation and the Print button.
import { FolderOpen, Hourglass, Printer } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent, type ReactNode } from "react";

import { safeInvoke } from "../../lib/native";
import { RESOLUTION_DEBOUNCE_MS, resolutionFromAnswer, resolutionQueries, withResolution } from "../../lib/print/printerResolution";
import {
  CUSTOM_PAPER,
  PAPER_SIZES,
  customFieldNumber,
  customFieldText,
  paperForChoice,
  printButtonState,
  printerSelectable,
  printerUnavailableReason,
  shownPaperChoice,
  withIccPath,
  withOrientation,
  type Orientation,
} from "../../lib/print/printRules";
import type { LibraryPhoto, PrintSettings, PrinterInfo } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";
import { Input } from "../ui/input";
import { Select } from "../ui/select";
import { Switch } from "../ui/switch";

export interface PrintPanelProps {
  printers: PrinterInfo[];
  printSettings: PrintSettings;
  // Replaces the whole settings record.
  onSettingsChange: (settings: PrintSettings) => void;
  selectedPhoto: LibraryPhoto | null;
  onPrint: () => void;
  isPrinting: boolean;
  onOrientationChange: () => void;
  // Why the print would be refused as things stand (a photo the paper would cut off), or null.
  printRefusal?: string | null;
}

type Texts = { width: string; height: string };

// Asks the chosen printer for its resolution a moment after it is chosen, and lays the answer over
// the settings as they are when it arrives.
function usePrinterResolution(printerName: string, latest: { current: PrintSettings }, change: (settings: PrintSettings) => void) {
  const changeRef = useLatestRef(change);
  useEffect(() => {
    let live = true;
    const timer = setTimeout(async () => {
      if (!resolutionQueries.claim(printerName)) return;
      try {
        const answer = await safeInvoke("get_printer_dpi_cross_platform", { printerName });
        if (!live || latest.current.printer_name !== printerName) return;
        const resolution = resolutionFromAnswer(answer);
        if (!resolution) return;
        console.log("Fetched printer DPI:", resolution[0], resolution[1]);
        changeRef.current(withResolution(latest.current, resolution));
      } catch (error) {
        console.error("Failed to fetch printer DPI:", error);
      }
    }, RESOLUTION_DEBOUNCE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [printerName, latest, changeRef]);
}

const PAPER_OPTIONS = PAPER_SIZES.map((size) => ({ value: size.name, label: size.name, description: size.description }));

export function PrintPanel({
  printers,
  printSettings,
  onSettingsChange,
  selectedPhoto,
  onPrint,
  isPrinting,
  onOrientationChange,
  printRefusal = null,
}: PrintPanelProps) {
  // The settings as last handed over, so that a change made meanwhile is never undone by a later one.
  const latest = useRef(printSettings);
  latest.current = printSettings;
  const change = (next: PrintSettings) => {
    latest.current = next;
    onSettingsChange(next);
  };

  const { paper_width_mm: paperWidth, paper_height_mm: paperHeight } = printSettings;
  const [choice, setChoice] = useState<string | null>(null);
  const [texts, setTexts] = useState<Texts>({ width: "", height: "" });
  const [iccOn, setIccOn] = useState(() => Boolean(printSettings.printer_icc_path));

  useEffect(() => {
    const shown = shownPaperChoice(paperWidth, paperHeight);
    setChoice(shown.choice);
    if (shown.customTexts) setTexts(shown.customTexts);
  }, [paperWidth, paperHeight]);

  usePrinterResolution(printSettings.printer_name, latest, change);

  const choosePaper = (name: string) => {
    const paper = paperForChoice(name, { width_mm: paperWidth, height_mm: paperHeight }, texts);
    if (!paper) return;
    setChoice(name);
    setTexts(paper.texts);
    change({ ...latest.current, paper_width_mm: paper.width_mm, paper_height_mm: paper.height_mm });
  };

  const typeCustom = (side: keyof Texts) => (event: ChangeEvent<HTMLInputElement>) => {
    // A number field reports "" for text it cannot read: the field keeps what it had.
    if (event.target.validity?.badInput) return;
    const text = customFieldText(event.target.value);
    if (text === null) return;
    const next = { ...texts, [side]: text };
    setTexts(next);
    if (choice !== CUSTOM_PAPER) return;
    change({ ...latest.current, paper_width_mm: customFieldNumber(next.width), paper_height_mm: customFieldNumber(next.height) });
  };

  const toggleIcc = (on: boolean) => {
    setIccOn(on);
    if (!on) change(withIccPath(latest.current, null));
  };

  const browseIcc = async () => {
    try {
      const path = await safeInvoke("select_icc_file");
      if (path) change(withIccPath(latest.current, path));
    } catch (error) {
      console.error("Failed to select ICC file:", error);
    }
  };

  const orient = (orientation: Orientation) => {
    change(withOrientation(latest.current, orientation));
    onOrientationChange();
  };

  const printerOptions = [
    { value: "", label: "Select Printer" },
    ...printers.map((printer) => ({
      value: printer.name,
      label: printer.name,
      disabled: !printerSelectable(printer),
      title: printerUnavailableReason(printer),
    })),
  ];
  const button = printButtonState(selectedPhoto, printSettings.printer_name, isPrinting, printRefusal);

  return (
    <div data-panel="Print" className="flex flex-col gap-3 p-3">
      <Labelled label="Printer">
        <Select
          aria-label="Printer"
          options={printerOptions}
          value={printerOptions.some((option) => option.value === printSettings.printer_name) ? printSettings.printer_name : ""}
          onChange={(name) => change({ ...latest.current, printer_name: name })}
          placeholder="Select Printer"
        />
      </Labelled>

      <Labelled label="Paper Size">
        <Select aria-label="Paper Size" options={PAPER_OPTIONS} value={choice ?? undefined} onChange={choosePaper} placeholder="Select Paper Size" height="auto" />
        {choice === CUSTOM_PAPER && (
          <div data-custom-paper="" className="mt-2 flex gap-2">
            <label className="flex flex-col gap-1">
              <span className="text-xs text-secondary">Width (mm)</span>
              <Input type="number" min="50" max="1000" step="1" placeholder="Enter width" value={texts.width} onChange={typeCustom("width")} className="max-w-[100px]" />
            </label>
            <label className="flex flex-col gap-1">
              <span className="text-xs text-secondary">Height (mm)</span>
              <Input type="number" min="50" max="1000" step="1" placeholder="Enter height" value={texts.height} onChange={typeCustom("height")} className="max-w-[100px]" />
            </label>
          </div>
        )}
      </Labelled>

      <Switch checked={iccOn} onChange={toggleIcc} label="Use Custom ICC Profile" />
      {iccOn && (
        <div data-icc-row="" className="flex gap-2">
          <Input
            placeholder="Enter ICC profile path"
            title={printSettings.printer_icc_path ?? undefined}
            value={printSettings.printer_icc_path ?? ""}
            onChange={(event) => change(withIccPath(latest.current, event.target.value || null))}
          />
          <button
            type="button"
            title="Browse and select ICC profile file"
            aria-label="Browse and select ICC profile file"
            onClick={() => void browseIcc()}
            className="flex h-10 w-10 shrink-0 items-center justify-center rounded-md bg-accent text-white hover:bg-blue-600"
          >
            <FolderOpen aria-hidden size={16} />
          </button>
        </div>
      )}
      {/* The field holds some twenty characters of a path: the whole path is written out below it. */}
      {iccOn && printSettings.printer_icc_path && (
        <p data-icc-path="" className="-mt-2 text-xs break-all text-secondary">
          {printSettings.printer_icc_path}
        </p>
      )}

      <div>
        <p className="mb-2 text-sm font-medium text-ink">
          Paper Orientation <span className="text-xs font-normal text-secondary">(Manual setting)</span>
        </p>
        <div className="flex gap-2">
          {(["Portrait", "Landscape"] as const).map((orientation) => {
            const selected = printSettings.orientation === orientation;
            return (
              <button
                key={orientation}
                type="button"
                aria-pressed={selected}
                onClick={() => orient(orientation)}
                className={`flex-1 rounded-md border px-2 py-2 text-sm transition-colors ${
                  selected ? "border-accent bg-blue-50 text-accent" : "border-control bg-white text-ink hover:bg-gray-50"
                }`}
              >
                {orientation}
              </button>
            );
          })}
        </div>
      </div>

      <button
        type="button"
        data-print-button=""
        title={button.tooltip}
        disabled={!button.enabled}
        onClick={onPrint}
        className={`flex h-10 w-full items-center justify-center gap-2 rounded-lg text-sm font-medium text-white transition-colors ${
          button.enabled ? "bg-accent hover:bg-blue-600" : "cursor-not-allowed bg-gray-400"
        }`}
      >
        {/* A still hourglass, not a turning one: an endless animation has the web view draw every
            frame in software for as long as the print takes, which costs the print seconds. */}
        {isPrinting ? <Hourglass aria-hidden size={16} data-printing="" /> : <Printer aria-hidden size={16} />}
        {isPrinting ? "Printing..." : "Print"}
      </button>
      {printRefusal && (
        <p role="alert" data-print-refusal="" className="rounded-md border border-red-200 bg-red-50 p-2 text-xs text-red-700">
          {printRefusal}
        </p>
      )}
    </div>
  );
}

function Labelled({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <p className="mb-1 text-sm font-medium text-ink">{label}</p>
      {children}
    </div>
  );
}
