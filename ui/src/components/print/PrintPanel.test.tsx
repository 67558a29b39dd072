// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEFAULT_PRINT_SETTINGS } from "../../lib/settingsStorage";
import type { LibraryPhoto, PrintSettings, PrinterInfo } from "../../lib/types";
import { installBridge, type Handlers } from "../../test/bridge";
import { PrintPanel } from "./PrintPanel";

const printer = (name: string, status = "Ready", status_message = ""): PrinterInfo => ({
  name,
  status,
  is_default: false,
  driver_name: "",
  port_name: "",
  location: "",
  comment: "",
  status_message,
});
const PRINTERS = [printer("Studio"), printer("Draft", "Idle"), printer("Office"), printer("Closed", "Not Available", "closed for repairs")];

let settings: PrintSettings;
const orientationChanges = vi.fn();
const prints = vi.fn();
// What the panel is given that the host never changes: the printers and the calls it makes.
const FIXED_PROPS = { printers: PRINTERS, onPrint: prints, onOrientationChange: orientationChanges };

interface HostProps {
  start: PrintSettings;
  panels?: number;
  photo?: LibraryPhoto | null;
  printing?: boolean;
  refusal?: string | null;
}

// The panel with the main page's side of it: the settings it replaces.
function Host({ start, panels = 1, photo = { id: "p" } as LibraryPhoto, printing = false, refusal = null }: HostProps) {
  const [current, setCurrent] = useState(start);
  settings = current;
  return (
    <>
      {Array.from({ length: panels }, (_, index) => (
        <PrintPanel key={index} {...FIXED_PROPS} printSettings={current} onSettingsChange={setCurrent} selectedPhoto={photo} isPrinting={printing} printRefusal={refusal} />
      ))}
    </>
  );
}

async function showPanel(start: Partial<PrintSettings> = {}, handlers: Handlers = {}, host: Omit<HostProps, "start"> = {}) {
  const bridge = installBridge({ get_printer_dpi_cross_platform: () => [600, 1200], ...handlers });
  const view = render(<Host start={{ ...DEFAULT_PRINT_SETTINGS, ...start }} {...host} />);
  await act(async () => {});
  return { bridge, view };
}

const choose = (select: string, label: string) => {
  fireEvent.click(screen.getAllByRole("button", { name: select })[0]);
  const option = screen.getAllByRole("option").find((element) => element.textContent?.startsWith(label))!;
  fireEvent.mouseDown(option, { button: 0 });
};
const field = (placeholder: string) => screen.queryByPlaceholderText(placeholder) as HTMLInputElement | null;
const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
const shownPaper = () => screen.getAllByRole("button", { name: "Paper Size" })[0].textContent;

let clock = Date.parse("2024-01-01T00:00:00Z");
beforeEach(() => {
  vi.useFakeTimers();
  // The resolution questions are remembered for the whole page: each test starts well after the last.
  clock += 60_000;
  vi.setSystemTime(clock);
  orientationChanges.mockReset();
  prints.mockReset();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the printer", () => {
  it("lists every printer; only a ready one can be chosen, and one that cannot says why", async () => {
    await showPanel({ printer_name: "Gone" });
    expect(screen.getAllByRole("button", { name: "Printer" })[0].textContent).toBe("Select Printer");
    fireEvent.click(screen.getAllByRole("button", { name: "Printer" })[0]);
    const options = screen.getAllByRole("option");
    expect(options.map((element) => [element.textContent, element.getAttribute("aria-disabled"), element.getAttribute("title")])).toEqual([
      ["Select Printer", null, null],
      ["Studio", null, null],
      ["Draft", "true", "Idle"],
      ["Office", null, null],
      ["Closed", "true", "Not Available: closed for repairs"],
    ]);
    fireEvent.mouseDown(options[2], { button: 0 });
    expect(settings.printer_name).toBe("Gone");
    fireEvent.keyDown(document, { key: "Escape" });
    choose("Printer", "Office");
    expect(settings.printer_name).toBe("Office");
  });
});

describe("the printer's resolution", () => {
  it("is asked 150 ms after the panel is shown and merged into the settings as they are then", async () => {
    let answer!: (dpi: [number, number]) => void;
    const { bridge } = await showPanel({ printer_name: "Studio" }, { get_printer_dpi_cross_platform: () => new Promise((resolve) => (answer = resolve)) });
    await wait(149);
    expect(bridge.calls("get_printer_dpi_cross_platform")).toEqual([]);
    await wait(1);
    expect(bridge.calls("get_printer_dpi_cross_platform")).toEqual([{ printerName: "Studio" }]);
    // A paper chosen while the printer is being asked stays chosen.
    choose("Paper Size", '4×6"');
    await act(async () => answer([600, 1200]));
    expect(settings).toMatchObject({ paper_width_mm: 101.6, paper_height_mm: 152.4, printer_dpi_x: 600, printer_dpi_y: 1200 });
  });

  it("is asked once for two panels, and not again for the same printer within 500 ms", async () => {
    const { bridge, view } = await showPanel({ printer_name: "Studio" }, {}, { panels: 2 });
    await wait(150);
    expect(bridge.calls("get_printer_dpi_cross_platform")).toHaveLength(1);
    view.unmount();
    await showPanel({ printer_name: "Studio" });
    await wait(150);
    expect(bridge.calls("get_printer_dpi_cross_platform")).toHaveLength(1);
    await wait(500);
    choose("Printer", "Office");
    choose("Printer", "Studio");
    await wait(150);
    expect(bridge.calls("get_printer_dpi_cross_platform")).toHaveLength(1);
  });

  it("a printer changed within the wait is the only one asked; a late answer for another printer is dropped", async () => {
    const answers: Record<string, (dpi: [number, number]) => void> = {};
    const { bridge } = await showPanel(
      { printer_name: "Studio", printer_dpi_x: 300, printer_dpi_y: 300 },
      { get_printer_dpi_cross_platform: ({ printerName }) => new Promise((resolve) => (answers[String(printerName)] = resolve)) },
    );
    await wait(100);
    choose("Printer", "Office");
    await wait(150);
    expect(bridge.calls("get_printer_dpi_cross_platform")).toEqual([{ printerName: "Office" }]);
    choose("Printer", "Studio");
    await wait(150);
    await act(async () => answers.Office([1200, 1200]));
    expect(settings).toMatchObject({ printer_name: "Studio", printer_dpi_x: 300, printer_dpi_y: 300 });
  });

  it("a failed question keeps the resolution the settings had", async () => {
    await showPanel({ printer_name: "Studio", printer_dpi_x: 300, printer_dpi_y: 300 }, { get_printer_dpi_cross_platform: () => Promise.reject("printer not found") });
    await wait(150);
    expect(console.error).toHaveBeenCalledWith("Failed to fetch printer DPI:", "printer not found");
    expect(settings).toMatchObject({ printer_dpi_x: 300, printer_dpi_y: 300 });
  });
});

describe("the paper", () => {
  it("a listed size is taken upright; the orientation buttons then turn it", async () => {
    await showPanel({ orientation: "Landscape", paper_width_mm: 279.4, paper_height_mm: 215.9 });
    expect(shownPaper()).toContain('8.5×11" (Letter)');
    choose("Paper Size", '4×6"');
    expect(settings).toMatchObject({ orientation: "Landscape", paper_width_mm: 101.6, paper_height_mm: 152.4 });
    fireEvent.click(screen.getByRole("button", { name: "Landscape" }));
    expect(settings).toMatchObject({ orientation: "Landscape", paper_width_mm: 152.4, paper_height_mm: 101.6 });
    expect(orientationChanges).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Portrait" }));
    expect(settings).toMatchObject({ orientation: "Portrait", paper_width_mm: 101.6, paper_height_mm: 152.4 });
    expect(screen.getByRole("button", { name: "Portrait" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("a custom size shows its fields; they take digits up to 1000, and emptying one clears the choice", async () => {
    await showPanel({ paper_width_mm: 100, paper_height_mm: 150 });
    expect(shownPaper()).toContain("Custom");
    expect([field("Enter width")!.value, field("Enter height")!.value]).toEqual(["100", "150"]);
    // A number field holds no letters; what it can hold is cut to its digits.
    fireEvent.change(field("Enter width")!, { target: { value: "12.3" } });
    expect(settings).toMatchObject({ paper_width_mm: 123, paper_height_mm: 150 });
    expect(field("Enter width")!.value).toBe("123");
    fireEvent.change(field("Enter height")!, { target: { value: "1001" } });
    expect(field("Enter height")!.value).toBe("150");
    expect(settings.paper_height_mm).toBe(150);
    fireEvent.change(field("Enter height")!, { target: { value: "" } });
    expect(settings).toMatchObject({ paper_width_mm: 123, paper_height_mm: 0 });
    expect(field("Enter width")).toBeNull();
    expect(shownPaper()).toBe("Select Paper Size");
  });

  it("choosing Custom on a listed paper fills the fields with it", async () => {
    await showPanel();
    choose("Paper Size", "Custom");
    expect([field("Enter width")!.value, field("Enter height")!.value]).toEqual(["215.9", "279.4"]);
    expect(settings).toMatchObject({ paper_width_mm: 215.9, paper_height_mm: 279.4 });
  });
});

describe("the colour profile", () => {
  it("is set by typing or browsing and removed by switching off; switching on again brings nothing back", async () => {
    let picked: string | null = "/icc/studio.icc";
    await showPanel({}, { select_icc_file: () => picked });
    expect(field("Enter ICC profile path")).toBeNull();
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.change(field("Enter ICC profile path")!, { target: { value: "/typed.icc" } });
    expect(settings.printer_icc_path).toBe("/typed.icc");
    await act(async () => void fireEvent.click(screen.getByTitle("Browse and select ICC profile file")));
    expect(settings.printer_icc_path).toBe("/icc/studio.icc");
    picked = null;
    await act(async () => void fireEvent.click(screen.getByTitle("Browse and select ICC profile file")));
    expect(settings.printer_icc_path).toBe("/icc/studio.icc");
    fireEvent.click(screen.getByRole("switch"));
    expect(Object.hasOwn(settings, "printer_icc_path")).toBe(false);
    fireEvent.click(screen.getByRole("switch"));
    expect(field("Enter ICC profile path")!.value).toBe("");
    expect(Object.hasOwn(settings, "printer_icc_path")).toBe(false);
  });

  it("a path longer than the field is written out whole below it; none is written without a path", async () => {
    const long = "/usr/share/color/icc/studio-printers/Glossy-Photo-Paper-Premium-300gsm.icc";
    await showPanel({}, { select_icc_file: () => long });
    fireEvent.click(screen.getByRole("switch"));
    expect(document.querySelector("[data-icc-path]")).toBeNull();
    await act(async () => void fireEvent.click(screen.getByTitle("Browse and select ICC profile file")));
    expect(document.querySelector("[data-icc-path]")?.textContent).toBe(long);
    expect(field("Enter ICC profile path")!.title).toBe(long);
  });

  it("the switch is on when the settings hold a profile", async () => {
    await showPanel({ printer_icc_path: "/icc/kept.icc" });
    expect(field("Enter ICC profile path")!.value).toBe("/icc/kept.icc");
  });
});

describe("the Print button", () => {
  it.each<[string, Partial<PrintSettings>, Omit<HostProps, "start">, string, string, boolean]>([
    ["no photo", { printer_name: "Studio" }, { photo: null }, "Please select a photo first", "Print", false],
    ["no printer", {}, {}, "Please select a printer first", "Print", false],
    ["a print running", { printer_name: "Studio" }, { printing: true }, "Printing in progress...", "Printing...", false],
    ["ready", { printer_name: "Studio" }, {}, "Print the selected photo", "Print", true],
    ["a photo the paper cuts off", { printer_name: "Studio" }, { refusal: "The photo does not fit" }, "The photo does not fit", "Print", false],
  ])("%s", async (_, start, host, tooltip, text, enabled) => {
    await showPanel(start, {}, host);
    const button = document.querySelector<HTMLButtonElement>("[data-print-button]")!;
    expect([button.title, button.textContent, button.disabled]).toEqual([tooltip, text, !enabled]);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(host.refusal ?? null);
    fireEvent.click(button);
    expect(prints).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });
});
