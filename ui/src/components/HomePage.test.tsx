// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { printWorkers } from "../lib/print/printWorker";
import { libraryPhotoFromRecord } from "../lib/library/photoIntake";
import { STORAGE_KEYS } from "../lib/settingsStorage";
import { cleanupThumbnailCache } from "../lib/thumbnailCache";
import { freshOperationState, type LibraryPhoto, type Viewport } from "../lib/types";
import { installBridge, type Handlers } from "../test/bridge";
import { photoRecord } from "../test/photos";
import type { CanvasAreaProps } from "./canvas/CanvasArea";
import { HomePage } from "./HomePage";
import type { PhotoLibraryPanelProps } from "./library/PhotoLibraryPanel";
import type { PreviewPanelProps } from "./preview/PreviewPanel";
import type { PrintPanelProps } from "./print/PrintPanel";
import { ToastProvider } from "./ui/toast";

// The hosted parts are stood in for, so that the test sees what the page hands them.
const hosted = vi.hoisted(() => ({
  canvas: null as unknown as CanvasAreaProps,
  library: null as unknown as PhotoLibraryPanelProps,
  preview: null as unknown as PreviewPanelProps,
  print: null as unknown as PrintPanelProps,
  mounts: { library: 0, canvas: 0 },
}));
vi.mock("./canvas/CanvasArea", () => ({
  CanvasArea: (props: CanvasAreaProps) => {
    hosted.canvas = props;
    useEffect(() => void hosted.mounts.canvas++, []);
    return <div data-testid="canvas">{props.framing.frameSize.name}</div>;
  },
}));
vi.mock("./library/PhotoLibraryPanel", () => ({
  PhotoLibraryPanel: (props: PhotoLibraryPanelProps) => {
    hosted.library = props;
    useEffect(() => void hosted.mounts.library++, []);
    return <div data-testid="library-panel" />;
  },
}));
vi.mock("./preview/PreviewPanel", () => ({
  PreviewPanel: (props: PreviewPanelProps) => {
    hosted.preview = props;
    return <div data-testid="preview-panel" />;
  },
}));
vi.mock("../lib/print/printWorker", () => ({ printWorkers: { warm: vi.fn(), cool: vi.fn(), print: vi.fn() } }));
vi.mock("./print/PrintPanel", () => ({
  PrintPanel: (props: PrintPanelProps) => {
    hosted.print = props;
    return <div data-testid="print-panel" />;
  },
}));

const photo = (id: string, extra: Partial<LibraryPhoto> = {}): LibraryPhoto => ({
  ...libraryPhotoFromRecord(photoRecord(id)),
  ...extra,
});

async function showHomePage(handlers: Handlers = {}) {
  const bridge = installBridge({ read_file_as_base64: ({ filePath }) => btoa(String(filePath)), ...handlers });
  render(
    <ToastProvider>
      <HomePage />
    </ToastProvider>,
  );
  await act(async () => {});
  return bridge;
}

const stored = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.PRINT_SETTINGS)!);
const tab = (label: string) => fireEvent.click(screen.getByTitle(label));
const call = async (action: () => unknown) => act(async () => void (await action()));

beforeEach(() => {
  hosted.mounts = { library: 0, canvas: 0 };
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanupThumbnailCache();
  vi.restoreAllMocks();
});

describe("the window frame", () => {
  it("off Linux's system frame: the page draws its title bar, whose buttons drive the window", async () => {
    const bridge = await showHomePage();
    expect(bridge.calls("set_window_decorations")).toEqual([{ decorations: false }]);
    for (const [button, command] of [
      ["Minimize", "minimize_window"],
      ["Maximize", "toggle_maximize"],
      ["Close", "close_window"],
    ]) {
      fireEvent.click(screen.getByRole("button", { name: button }));
      expect(bridge.calls(command)).toHaveLength(1);
    }
  });

  it("on macOS: the system's frame and no title bar", async () => {
    const bridge = await showHomePage({ get_platform_info: () => "macos" });
    expect(bridge.calls("set_window_decorations")).toEqual([{ decorations: true }]);
    expect(document.querySelector("[data-title-bar]")).toBeNull();
  });

  it("when the platform cannot be asked, the frameless window keeps its title bar", async () => {
    await showHomePage({
      get_platform_info: () => {
        throw "boom";
      },
    });
    expect(document.querySelector("[data-title-bar]")).not.toBeNull();
    expect(console.warn).toHaveBeenCalledWith("Failed to setup window decorations:", "boom");
  });
});

describe("start-up settings", () => {
  it("lays the stored settings over the defaults, stores them at once, and takes the default printer", async () => {
    localStorage.setItem(STORAGE_KEYS.PRINT_SETTINGS, JSON.stringify({ printer_name: "Old", orientation: "Landscape" }));
    const printers = [
      { name: "Draft", status: "Ready", is_default: false },
      { name: "Studio", status: "Ready", is_default: true },
    ];
    await showHomePage({ get_printers_cross_platform: () => printers });
    expect(hosted.canvas.printSettings).toMatchObject({ printer_name: "Studio", orientation: "Landscape", paper_width_mm: 215.9, dpi: 300 });
    expect(stored()).toEqual(hosted.canvas.printSettings);
    tab("Print");
    expect(hosted.print.printers).toEqual(printers);
  });

  it("keeps the stored printer when no printer is the default, or the list cannot be read", async () => {
    localStorage.setItem(STORAGE_KEYS.PRINT_SETTINGS, JSON.stringify({ printer_name: "Old" }));
    await showHomePage({
      get_printers_cross_platform: () => {
        throw "no scheduler";
      },
    });
    expect(stored().printer_name).toBe("Old");
    expect(console.error).toHaveBeenCalledWith("Failed to load printers:", "no scheduler");
  });
});

describe("tabs", () => {
  it("a panel exists only while its tab is active; the Print tab shows the paper as the frame", async () => {
    await showHomePage();
    expect(screen.getByTestId("library-panel")).toBeTruthy();
    expect(screen.getByTitle("Library").getAttribute("aria-pressed")).toBe("true");
    tab("Preview");
    expect(screen.queryByTestId("library-panel")).toBeNull();
    expect(hosted.preview.framing.frameSize.name).toBe('8×10"');
    expect(hosted.preview.framing.matBoard?.name).toBe("Cream");
    expect(hosted.canvas.framing.matBoard?.name).toBe("Cream");
    tab("Print");
    expect(screen.getByTestId("print-panel")).toBeTruthy();
    expect(hosted.canvas.framing.frameSize).toMatchObject({ name: "Print Preview", width_mm: 215.9, height_mm: 279.4 });
    expect(hosted.canvas.originalFrameSize.name).toBe('8×10"');
    expect([hosted.canvas.framing.matBoard, hosted.canvas.framing.matWidth]).toEqual([null, null]);
    tab("Library");
    expect(hosted.mounts.library).toBe(2);

    tab("About");
    expect(screen.getByRole("dialog", { name: "About Velmora" })).toBeTruthy();
    expect(screen.getByTitle("Library").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("dialog", { name: "About Velmora" }).querySelector("button[aria-label=Close]")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("frame and mat choices are stored and set the border", async () => {
    await showHomePage();
    tab("Preview");
    const frame = { name: '4×6"', width_inches: 4, height_inches: 6, width_mm: 101.6, height_mm: 152.4, description: "" };
    act(() => hosted.preview.onFrameSizeChange(frame));
    act(() => hosted.preview.onMatBoardChange(null, Number.NaN));
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.FRAME_SIZE)!)).toEqual(frame);
    expect(localStorage.getItem(STORAGE_KEYS.MAT_BOARD)).toBe("null");
    expect(localStorage.getItem(STORAGE_KEYS.MAT_WIDTH)).toBe("0");
    expect(stored().border_mm).toBe(0);
    act(() => hosted.preview.onMatBoardChange({ name: "Black", color: "#000000", thickness_mm: 1, available_widths: [1.5] }, 1.5));
    expect(stored().border_mm).toBeCloseTo(38.1, 9);
    expect(hosted.canvas.framing.matWidth).toBe(1.5);
  });
});

describe("the mat", () => {
  const fourBySix = { name: '4×6"', width_inches: 4, height_inches: 6, width_mm: 101.6, height_mm: 152.4, description: "" };
  const wide = { name: "Wide", color: "#ffffff", thickness_mm: 1.5, available_widths: [0.5, 3] };

  it("starts with the default board at a width it offers, so the board that looks chosen is drawn", async () => {
    await showHomePage();
    tab("Preview");
    expect(hosted.preview.framing.matBoard?.name).toBe("Cream");
    expect(hosted.preview.framing.matWidth).toBe(0.375);
    expect(hosted.canvas.framing.matWidth).toBe(0.375);
  });

  it("one that leaves the photo no window is refused, whether the mat or the frame is chosen last", async () => {
    await showHomePage();
    tab("Preview");
    act(() => hosted.preview.onFrameSizeChange(fourBySix));
    act(() => hosted.preview.onMatBoardChange(wide, 3));
    expect(screen.getByText("Mat Too Wide")).toBeTruthy();
    expect(screen.getByText('A 3" mat leaves no photo window in the 4×6" frame: on this frame the mat must be narrower than 2"')).toBeTruthy();
    expect(hosted.canvas.framing.matBoard?.name).toBe("Cream");
    expect(localStorage.getItem(STORAGE_KEYS.MAT_BOARD)).toBeNull();

    act(() => hosted.preview.onFrameSizeChange({ ...fourBySix, name: "Big", width_mm: 300, height_mm: 300 }));
    act(() => hosted.preview.onMatBoardChange(wide, 3));
    expect(hosted.canvas.framing.matWidth).toBe(3);
    act(() => hosted.preview.onFrameSizeChange(fourBySix));
    expect(hosted.canvas.framing.frameSize.name).toBe("Big");
    expect(screen.getAllByText('A 3" mat leaves no photo window in the 4×6" frame: on this frame the mat must be narrower than 2"')).toHaveLength(2);
  });
});

describe("the selected photo", () => {
  it("carries its thumbnail; choosing it again reads nothing; deleting it deselects it", async () => {
    const bridge = await showHomePage();
    await call(() => hosted.library.onPhotoSelect(photo("p1")));
    expect(hosted.canvas.selectedPhoto?.dataUrl).toBe(`data:image/jpeg;base64,${btoa("/photos/p1_thumb.jpg")}`);
    await call(() => hosted.library.onPhotoSelect(photo("p1")));
    expect(bridge.calls("read_file_as_base64")).toEqual([{ filePath: "/photos/p1_thumb.jpg" }]);
    const canvasMounts = hosted.mounts.canvas;

    await call(() => hosted.library.onPhotoSelect(photo("p2", { dataUrl: "data:image/png;base64,OWN" })));
    expect(hosted.canvas.selectedPhoto?.dataUrl).toBe("data:image/png;base64,OWN");
    expect(hosted.mounts.canvas).toBe(canvasMounts + 1);
    act(() => hosted.library.onPhotoDeleted("p1"));
    expect(hosted.canvas.selectedPhoto?.id).toBe("p2");
    act(() => hosted.library.onPhotoDeleted("p2"));
    expect(hosted.canvas.selectedPhoto).toBeNull();
  });

  it("takes the editor's adjustments and crops, refuses a crop that is no image, and resets", async () => {
    const bridge = await showHomePage();
    await call(() => hosted.library.onPhotoSelect(photo("p3")));
    act(() => hosted.canvas.onEdit({ type: "adjust", adjustments: { brightness: 10, contrast: -5, saturation: 20 } }));
    expect(hosted.canvas.selectedPhoto?.operationState.adjustments).toEqual({ brightness: 10, contrast: -5, saturation: 20 });
    expect(stored()).toMatchObject({ brightness: 10, contrast: -5, saturation: 20 });

    const crop = { x: 0.1, y: 0.1, width: 0.5, height: 0.5, rotate: 90, rotated: true };
    act(() => hosted.canvas.onEdit({ type: "crop", image: "blob:nope", cropRect: crop }));
    expect(screen.getByText("Crop Failed")).toBeTruthy();
    expect(screen.getByText("Invalid cropped image data")).toBeTruthy();
    expect(hosted.canvas.selectedPhoto?.operationState.cropRect).toBeUndefined();
    act(() => hosted.canvas.onEdit({ type: "crop", image: "data:image/jpeg;base64,CROP", cropRect: crop }));
    expect(hosted.canvas.selectedPhoto).toMatchObject({ dataUrl: "data:image/jpeg;base64,CROP", operationState: { cropRect: crop } });
    // The enhancement is kept beside the adjustments, which it leaves as they were.
    act(() => hosted.canvas.onEdit({ type: "enhance", enabled: true }));
    expect(hosted.canvas.selectedPhoto?.operationState).toMatchObject({ autoEnhance: true, adjustments: { brightness: 10, contrast: -5, saturation: 20 }, cropRect: crop });

    await call(() => hosted.canvas.onEdit({ type: "reset" }));
    expect(hosted.canvas.selectedPhoto?.operationState).toEqual(freshOperationState());
    expect(hosted.canvas.selectedPhoto?.dataUrl).toBe(`data:image/jpeg;base64,${btoa("/photos/p3_thumb.jpg")}`);
    expect(bridge.calls("read_file_as_base64")).toHaveLength(2);
    expect(stored()).toMatchObject({ brightness: 0, contrast: 0, saturation: 0 });
    expect(hosted.canvas.shouldResetCanvas).toBe(true);
    act(() => hosted.canvas.onCanvasResetComplete());
    expect(hosted.canvas.shouldResetCanvas).toBe(false);
  });
});

describe("the print settings' adjustments", () => {
  it("are the selected photo's: another photo without edits has none, and stored settings' old values give way", async () => {
    localStorage.setItem(STORAGE_KEYS.PRINT_SETTINGS, JSON.stringify({ brightness: 40, contrast: 40, saturation: 40 }));
    await showHomePage();
    expect(stored()).toMatchObject({ brightness: 0, contrast: 0, saturation: 0 });
    await call(() => hosted.library.onPhotoSelect(photo("p5")));
    act(() => hosted.canvas.onEdit({ type: "adjust", adjustments: { brightness: 10, contrast: -5, saturation: 20 } }));
    tab("Print");
    expect(hosted.print.printSettings).toMatchObject({ brightness: 10, contrast: -5, saturation: 20 });
    expect(hosted.canvas.printSettings).toMatchObject({ brightness: 10, contrast: -5, saturation: 20 });
    tab("Library");
    await call(() => hosted.library.onPhotoSelect(photo("p6")));
    expect(hosted.canvas.printSettings).toMatchObject({ brightness: 0, contrast: 0, saturation: 0 });
    expect(stored()).toMatchObject({ brightness: 0, contrast: 0, saturation: 0 });
  });
});

describe("the viewport", () => {
  const first: Viewport = { innerX_mm: 20, innerY_mm: 20, innerWidth_mm: 150, innerHeight_mm: 200, imageScale: 0.8 };

  // The Cream mat's first width, 3/8 inch, on both sides of the 8 x 10 inch frame.
  const upright = { photo_width_mm: 203.2 - 19.05, photo_height_mm: 254 - 19.05 };

  it("is kept unless it really moved, and is only a report: the photo size is the photo's view's", async () => {
    await showHomePage();
    act(() => hosted.canvas.onViewportComputed(first));
    expect(hosted.canvas.savedViewport).toBe(first);
    expect(stored()).toMatchObject(upright);

    const jitter = { ...first, innerX_mm: 20.05, innerWidth_mm: 150.05, innerHeight_mm: 200.05, imageScale: 0.80005 };
    act(() => hosted.canvas.onViewportComputed(jitter));
    expect(hosted.canvas.savedViewport).toBe(first);

    const moved = { ...first, innerWidth_mm: 160 };
    act(() => hosted.canvas.onViewportComputed(moved));
    expect(hosted.canvas.savedViewport).toBe(moved);
    expect(stored()).toMatchObject(upright);
  });

  it("a landscape photo turns the frame at once: the canvas is handed the turned view, and the size is stored once", async () => {
    await showHomePage();
    const saves = vi.spyOn(Storage.prototype, "setItem");
    await call(() => hosted.library.onPhotoSelect(photo("p9", { width: 40, height: 30 })));
    expect(hosted.canvas.photoView.turned).toBe(true);
    const turned = { photo_width_mm: upright.photo_height_mm, photo_height_mm: upright.photo_width_mm };
    expect(hosted.canvas.printSettings).toMatchObject(turned);
    expect(stored()).toMatchObject(turned);
    const sizes = saves.mock.calls.filter(([key]) => key === STORAGE_KEYS.PRINT_SETTINGS).map(([, value]) => JSON.parse(value).photo_width_mm);
    expect(sizes).toEqual([turned.photo_width_mm]);
  });
});

describe("the Print tab", () => {
  it("resets the canvas for the paper when a photo is selected", async () => {
    await showHomePage();
    tab("Print");
    await act(async () => {});
    expect(hosted.canvas.shouldResetCanvas).toBe(false);
    tab("Library");
    await call(() => hosted.library.onPhotoSelect(photo("p4")));
    tab("Print");
    await act(async () => {});
    expect(hosted.canvas.shouldResetCanvas).toBe(true);
  });

  it("reports a paper size the preview cannot use", async () => {
    localStorage.setItem(STORAGE_KEYS.PRINT_SETTINGS, JSON.stringify({ paper_width_mm: -100 }));
    await showHomePage();
    await call(() => hosted.library.onPhotoSelect(photo("p5")));
    tab("Print");
    await act(async () => {});
    expect(screen.getByText("Canvas Reset Failed")).toBeTruthy();
    expect(screen.getByText("Invalid paper size dimensions")).toBeTruthy();
    expect(hosted.canvas.shouldResetCanvas).toBe(false);
  });

  it("sets the photo size from the frame less the mat while the paper is shown", async () => {
    localStorage.setItem(STORAGE_KEYS.MAT_WIDTH, "1");
    await showHomePage();
    tab("Print");
    expect(stored()).toMatchObject({ photo_width_mm: 203.2 - 50.8, photo_height_mm: 254 - 50.8 });
  });
});

describe("the print", () => {
  // A photo higher than wide hangs upright in the upright frame, which Letter holds upright.
  const upright = (id: string) => photo(id, { width: 30, height: 40 });
  const printStored = vi.mocked(printWorkers.print);
  const ready = (handlers: Handlers = {}) =>
    showHomePage({
      get_printers_cross_platform: () => [{ name: "Studio", status: "Ready", is_default: true }],
      record_print_operation: () => null,
      ...handlers,
    });

  beforeEach(() => {
    printStored.mockReset();
    vi.mocked(printWorkers.warm).mockClear();
    vi.mocked(printWorkers.cool).mockClear();
  });

  it("without a photo it only warns", async () => {
    const bridge = await ready();
    tab("Print");
    await call(() => hosted.print.onPrint());
    expect(screen.getByText("Please select a photo and printer")).toBeTruthy();
    expect(printStored).not.toHaveBeenCalled();
    expect(bridge.calls("record_print_operation")).toEqual([]);
  });

  it("keeps a print worker waiting on the Print tab, prints the stored photo with the chosen frame's marks, records it and says so", async () => {
    let finish!: (answer: null) => void;
    printStored.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const bridge = await ready();
    await call(() => hosted.library.onPhotoSelect(upright("p6")));
    expect(printWorkers.warm).not.toHaveBeenCalled();
    tab("Print");
    expect(printWorkers.warm).toHaveBeenCalledTimes(1);
    await act(async () => void hosted.print.onPrint());
    expect(hosted.print.isPrinting).toBe(true);
    expect(printStored).toHaveBeenCalledWith("p6", freshOperationState(), expect.objectContaining({ printer_name: "Studio" }), {
      width_mm: 203.2,
      height_mm: 254,
    });
    await act(async () => finish(null));
    expect(bridge.calls("record_print_operation")).toEqual([{ request: { photo_id: "p6" } }]);
    expect(screen.getByText("Print Success")).toBeTruthy();
    expect(screen.getByText("Print job sent successfully!")).toBeTruthy();
    expect(hosted.print.isPrinting).toBe(false);
    tab("Library");
    expect(printWorkers.cool).toHaveBeenCalledTimes(1);
  });

  it("a photo the paper would cut off is refused beside the button and on a press, before the photo is read", async () => {
    const bridge = await ready();
    await call(() => hosted.library.onPhotoSelect(photo("p8")));
    // The landscape photo turns the 8 x 10 inch frame: 10 x 8 inches less the Cream mat's 3/8 inch is
    // wider than Letter upright.
    tab("Print");
    const text = 'The photo (235 × 184.1 mm) does not fit on 8.5×11" (Letter) (215.9 × 279.4 mm) in Portrait: choose Landscape or a larger paper';
    expect(hosted.print.printRefusal).toBe(text);
    await call(() => hosted.print.onPrint());
    expect(screen.getByText(`Print failed: ${text}`)).toBeTruthy();
    expect(printStored).not.toHaveBeenCalled();
    expect(bridge.calls("record_print_operation")).toEqual([]);

    act(() => hosted.print.onSettingsChange({ ...hosted.print.printSettings, orientation: "Landscape", paper_width_mm: 279.4, paper_height_mm: 215.9 }));
    expect(hosted.print.printRefusal).toBeNull();
  });

  it("a page that cannot be composed fails the print and records nothing", async () => {
    printStored.mockRejectedValue(new Error("The photo cannot be decoded"));
    const bridge = await ready();
    await call(() => hosted.library.onPhotoSelect(upright("p7")));
    tab("Print");
    await call(() => hosted.print.onPrint());
    expect(screen.getByText("Print Failed")).toBeTruthy();
    expect(screen.getByText("Print failed: The photo cannot be decoded")).toBeTruthy();
    expect(bridge.calls("record_print_operation")).toEqual([]);
    expect(hosted.print.isPrinting).toBe(false);
  });
  it("a print held on a paused printer is not recorded and the operator is told that it waits", async () => {
    printStored.mockResolvedValue({ held: true, reason: "paused for the test" });
    const bridge = await ready();
    await call(() => hosted.library.onPhotoSelect(upright("p8")));
    tab("Print");
    await call(() => hosted.print.onPrint());
    expect(screen.getByText("Printer Paused")).toBeTruthy();
    expect(screen.getByText("Print job sent, but Studio is paused (paused for the test): the job waits until the printer is resumed.")).toBeTruthy();
    expect(screen.queryByText("Print Success")).toBeNull();
    expect(bridge.calls("record_print_operation")).toEqual([]);
  });

  it("after a failed print the printer list is read again, so that the printer's new state shows", async () => {
    let status = "Ready";
    printStored.mockImplementation(() => {
      status = "Error";
      return Promise.reject(new Error("Printing failed: The printer stopped on the job: the printer failed"));
    });
    const bridge = await ready({
      get_printers_cross_platform: () => [{ name: "Studio", status, is_default: true, status_message: status === "Ready" ? "" : "the printer failed" }],
    });
    await call(() => hosted.library.onPhotoSelect(upright("p9")));
    tab("Print");
    await call(() => hosted.print.onPrint());
    expect(screen.getByText("Print failed: Printing failed: The printer stopped on the job: the printer failed")).toBeTruthy();
    expect(hosted.print.printers).toEqual([{ name: "Studio", status: "Error", is_default: true, status_message: "the printer failed" }]);
    expect(bridge.calls("record_print_operation")).toEqual([]);
  });
});
