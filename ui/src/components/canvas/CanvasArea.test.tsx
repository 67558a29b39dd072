// @vitest-environment jsdom
// The canvas's wiring: what it draws (konva stood in for by elements that show their props), what
// it reports, and what its toolbar and dialogs call. The drawing itself is checked in the real web
// view by the end-to-end tests.
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { printPreviewFraming } from "../../lib/composition/printPreview";
import { photoView } from "../../lib/editor/photoView";
import { freshOperationState, type Adjustments, type EnhancementRecord, type FrameSize, type LibraryPhoto, type MatBoard } from "../../lib/types";
import { testPrintSettings } from "../../test/printSettings";
import { ToastProvider } from "../ui/toast";
import type { CanvasAreaProps } from "./CanvasArea";

const konva = vi.hoisted(() => {
  const shape = (kind: string) => (props: Record<string, unknown>) => (
    <div data-konva={kind} data-props={JSON.stringify(props, (key, value) => (key === "image" || key === "children" || typeof value === "function" ? undefined : value))}>
      {props.children as ReactNode}
    </div>
  );
  return { Stage: shape("Stage"), Layer: shape("Layer"), Rect: shape("Rect"), Line: shape("Line"), Image: shape("Image"), Group: shape("Group") };
});
vi.mock("react-konva", () => konva);

// The photo's image as the web view would decode it: at once, or after `decodeMs`.
const shownImage = vi.hoisted(() => ({ width: 1500, height: 1000, decodeMs: 0 }));
vi.mock("./useImageElement", async () => {
  const { useEffect, useState } = await import("react");
  return {
    useImageElement: (src: string | null) => {
      const [decoded, setDecoded] = useState<string | null>(null);
      useEffect(() => {
        const timer = setTimeout(() => setDecoded(src), shownImage.decodeMs);
        return () => clearTimeout(timer);
      }, [src]);
      const loaded = shownImage.decodeMs ? decoded : src;
      return { image: loaded ? ({ naturalWidth: shownImage.width, naturalHeight: shownImage.height } as HTMLImageElement) : null, src: loaded, failed: false };
    },
  };
});

const editor = vi.hoisted(() => ({
  state: {} as Record<string, unknown>,
  applyAdjustments: vi.fn(),
  autoEnhance: vi.fn(async () => {}),
  restoreAutoEnhance: vi.fn(),
  // What the canvas hands the editor to report its edits with.
  reported: { adjustments: (_: Adjustments) => {}, enhancement: (_enabled: boolean, _decided?: EnhancementRecord) => {} },
}));
vi.mock("./useImageProcessing", () => ({
  useImageProcessing: (...args: unknown[]) => {
    editor.reported = { adjustments: args[1] as typeof editor.reported.adjustments, enhancement: args[5] as typeof editor.reported.enhancement };
    return { ...editor.state, applyAdjustments: editor.applyAdjustments, autoEnhance: editor.autoEnhance, restoreAutoEnhance: editor.restoreAutoEnhance };
  },
}));

// The dialogs stand in as buttons that answer as the operator would.
const dialogs = vi.hoisted(() => ({ crop: { url: "data:image/jpeg;base64,CROP" } }));
vi.mock("../editor/ImageCropModal", () => ({
  ImageCropModal: ({ isOpen, onCrop }: { isOpen: boolean; onCrop: (url: string, rect: unknown) => void }) =>
    isOpen ? <button onClick={() => onCrop(dialogs.crop.url, { x: 0, y: 0, width: 0.5, height: 1, rotate: 0, rotated: false })}>crop it</button> : null,
}));
vi.mock("../editor/AdjustmentsModal", () => ({
  AdjustmentsModal: ({ isOpen, onApply }: { isOpen: boolean; onApply: (values: unknown) => void }) =>
    isOpen ? <button onClick={() => onApply({ brightness: 30, contrast: 0, saturation: 0 })}>apply them</button> : null,
}));

const { CanvasArea } = await import("./CanvasArea");

const eightByTen: FrameSize = { name: "8×10\"", width_inches: 8, height_inches: 10, width_mm: 203.2, height_mm: 254, description: "" };
const white: MatBoard = { name: "White", color: "#ffffff", thickness_mm: 1.5, available_widths: [1] };
// The record's shape is that of the image the web view decodes for it.
const photo = (values: Partial<LibraryPhoto> = {}): LibraryPhoto =>
  ({
    id: "p1",
    name: "p1.jpg",
    dataUrl: "data:image/jpeg;base64,THUMB",
    operationState: freshOperationState(),
    file_path: "/p1.jpg",
    thumbnail_path: "/t1.jpg",
    format: "jpg",
    width: shownImage.width,
    height: shownImage.height,
    ...values,
  }) as LibraryPhoto;

// The photo's view as the main page works it out for the chosen framing.
function props(values: Partial<CanvasAreaProps> = {}): CanvasAreaProps {
  const selectedPhoto = "selectedPhoto" in values ? (values.selectedPhoto ?? null) : photo();
  const printSettings = values.printSettings ?? testPrintSettings();
  return {
    selectedPhoto,
    printSettings,
    photoView: photoView(selectedPhoto, { frameSize: eightByTen, matBoard: white, matWidth: 1 }, printSettings),
    onEdit: vi.fn(),
    framing: { frameSize: eightByTen, matBoard: white, matWidth: 1 },
    originalFrameSize: eightByTen,
    shouldResetCanvas: false,
    onCanvasResetComplete: vi.fn(),
    onViewportComputed: vi.fn(),
    savedViewport: null,
    ...values,
  };
}

function show(values: Partial<CanvasAreaProps> = {}) {
  const all = props(values);
  const view = render(
    <ToastProvider>
      <CanvasArea {...all} />
    </ToastProvider>,
  );
  const rerender = (more: Partial<CanvasAreaProps>) =>
    view.rerender(
      <ToastProvider>
        <CanvasArea {...all} {...more} />
      </ToastProvider>,
    );
  return { props: all, rerender };
}

const drawn = (kind: string) =>
  [...document.querySelectorAll(`[data-konva=${kind}]`)].map((element) => JSON.parse((element as HTMLElement).dataset.props ?? "{}"));
const button = (name: string) => screen.getByRole("button", { name: new RegExp(name) }) as HTMLButtonElement;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  shownImage.width = 1500;
  shownImage.height = 1000;
  shownImage.decodeMs = 0;
  editor.state = { isImageLibraryReady: true, isProcessing: false, processedImageUrl: null, processedEdits: null, isAutoEnhanced: false };
  editor.applyAdjustments.mockReset();
  editor.autoEnhance.mockClear();
  editor.restoreAutoEnhance.mockReset();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the drawing", () => {
  it("a portrait photo in an 8 x 10 inch frame with a 1 inch mat: the window, the viewport and the bevel", async () => {
    shownImage.width = 1000;
    shownImage.height = 1500;
    const { props: given } = show({ printSettings: testPrintSettings() });
    await act(() => vi.advanceTimersByTimeAsync(20));
    const viewport = vi.mocked(given.onViewportComputed).mock.calls.at(-1)![0];
    expect(viewport.innerWidth_mm).toBeCloseTo(152.4, 6);
    expect(viewport.innerHeight_mm).toBeCloseTo(203.2, 6);
    // Four bands of board, the opening's outline, and four bevel strips.
    const rects = drawn("Rect").filter((rect) => rect.fill === "#ffffff" || rect.stroke === "#ffffff");
    expect(rects).toHaveLength(1 + 4 + 1);
    expect(drawn("Line").map((line) => line.fill)).toEqual(["#bbbbbb", "#bbbbbb", "#ffffff", "#ffffff"]);
    // The photo covers the opening: as wide as it and centred on it.
    const [image] = drawn("Image");
    const stage = drawn("Stage")[0];
    const mat = (25.4 * stage.width) / 203.2;
    expect(image.width).toBeCloseTo(stage.width - 2 * mat, 6);
    expect(image.x).toBeCloseTo(mat, 6);
    expect(image.y + image.height / 2).toBeCloseTo(stage.height / 2, 6);
  });

  it.each([
    ["Fit", "lies within the opening, centred, as the print fits it"],
    ["Stretch", "fills the opening exactly, as the print stretches it"],
  ])("with %s the photo %s", async (fitMode) => {
    // A square photo in the 6 x 8 inch opening.
    shownImage.width = 1000;
    shownImage.height = 1000;
    show({ printSettings: testPrintSettings({ fit_mode: fitMode as "Fit" | "Stretch" }) });
    await act(() => vi.advanceTimersByTimeAsync(20));
    const [image] = drawn("Image");
    const stage = drawn("Stage")[0];
    const mat = (25.4 * stage.width) / 203.2;
    const opening = { width: stage.width - 2 * mat, height: stage.height - 2 * mat };
    expect(image.width).toBeCloseTo(opening.width, 6);
    expect(image.height).toBeCloseTo(fitMode === "Fit" ? opening.width : opening.height, 6);
    expect(image.x).toBeCloseTo(mat, 6);
    expect(image.y + image.height / 2).toBeCloseTo(stage.height / 2, 6);
  });

  it("a landscape photo turns the portrait frame, and the viewport with it", async () => {
    const { props: given } = show();
    await act(() => vi.advanceTimersByTimeAsync(20));
    const viewport = vi.mocked(given.onViewportComputed).mock.calls.at(-1)![0];
    expect(viewport.innerWidth_mm).toBeCloseTo(203.2, 6);
    expect(viewport.innerHeight_mm).toBeCloseTo(152.4, 6);
    const stage = drawn("Stage")[0];
    expect(stage.width).toBeGreaterThan(stage.height);
  });

  // The main page stores the print settings with each new photo size: a window reported before
  // the image turns the frame would store the photo's sides swapped, and then again.
  it("reports the window once, when the image is there: a landscape photo's turned frame, never the frame before", async () => {
    shownImage.decodeMs = 27;
    const { props: given } = show();
    for (let step = 0; step < 10; step++) await act(() => vi.advanceTimersByTimeAsync(10));
    const reported = vi.mocked(given.onViewportComputed).mock.calls.map(([viewport]) => [viewport.innerWidth_mm.toFixed(1), viewport.innerHeight_mm.toFixed(1)]);
    expect(reported).toEqual([["203.2", "152.4"]]);
  });

  it("on the Print tab: the paper, the printed photo clipped to its window, the frame's marks, and no viewport", async () => {
    shownImage.width = 1000;
    shownImage.height = 1500;
    const settings = testPrintSettings({ photo_width_mm: 152.4, photo_height_mm: 203.2 });
    const { props: given } = show({ printSettings: settings, framing: printPreviewFraming(settings) });
    await act(() => vi.advanceTimersByTimeAsync(20));
    const stage = drawn("Stage")[0];
    expect(stage.width / stage.height).toBeCloseTo(215.9 / 279.4, 6);
    expect(drawn("Rect").filter((rect) => rect.fill === "#ff0000")).toHaveLength(8);
    const [group] = drawn("Group");
    expect(group.clipWidth / stage.width).toBeCloseTo(152.4 / 215.9, 6);
    expect(given.onViewportComputed).not.toHaveBeenCalled();
  });

  it("on the Print tab without paper: says so instead of drawing", () => {
    const settings = testPrintSettings({ paper_width_mm: 0 });
    show({ printSettings: settings, framing: printPreviewFraming(settings) });
    expect(screen.getByText("Paper size not set in print settings")).toBeTruthy();
    expect(drawn("Stage")).toHaveLength(0);
  });

  it("without a photo: the message, no stage, and every action disabled", () => {
    show({ selectedPhoto: null });
    expect(screen.getByText("No photo selected")).toBeTruthy();
    expect(drawn("Stage")).toHaveLength(0);
    for (const name of ["Crop & Rotate", "Auto Enhance", "Adjustments", "Reset"]) expect(button(name).disabled).toBe(true);
    expect(button("Auto Enhance").title).toBe("No photo selected");
  });

  it("shows the photo as edited once the editor has drawn its crop, and the photo's own image until then", () => {
    const cropped = photo({ operationState: { ...freshOperationState(), cropRect: { x: 0, y: 0, width: 0.5, height: 1, rotate: 0, rotated: false } } });
    const shown = () => document.querySelector("[data-canvas-stage]")?.getAttribute("data-edits");
    editor.state = { ...editor.state, processedImageUrl: "data:image/jpeg;base64,OLD", processedEdits: "none|plain|0,0,0" };
    const { rerender } = show({ selectedPhoto: cropped });
    expect(shown()).toBe("");
    editor.state = { ...editor.state, processedImageUrl: "data:image/jpeg;base64,NEW", processedEdits: "0,0,0.5,1,0|plain|0,0,0" };
    rerender({});
    expect(shown()).toBe("0,0,0.5,1,0|plain|0,0,0");
  });
});

describe("the toolbar and the dialogs", () => {
  it("a crop result is handed on to the main page", async () => {
    const { props: given } = show();
    fireEvent.click(button("Crop & Rotate"));
    fireEvent.click(screen.getByText("crop it"));
    expect(given.onEdit).toHaveBeenCalledWith({ type: "crop", image: "data:image/jpeg;base64,CROP", cropRect: expect.objectContaining({ width: 0.5 }) });
  });

  it("applied adjustments go to the editor, which draws them and tells the main page", () => {
    show();
    fireEvent.click(button("Adjustments"));
    fireEvent.click(screen.getByText("apply them"));
    expect(editor.applyAdjustments).toHaveBeenCalledWith({ brightness: 30, contrast: 0, saturation: 0 });
  });

  it("the adjustments and the enhancement the editor records reach the main page as edits", () => {
    const { props: given } = show();
    const decided = { gain: 1.1, offset: 2, saturationFactor: null, sharpen: false, denoise: false, normaliseFrom: null };
    editor.reported.adjustments({ brightness: 30, contrast: 0, saturation: 0 });
    editor.reported.enhancement(true, decided);
    editor.reported.enhancement(false);
    expect(vi.mocked(given.onEdit).mock.calls).toEqual([
      [{ type: "adjust", adjustments: { brightness: 30, contrast: 0, saturation: 0 } }],
      [{ type: "enhance", enabled: true, enhancement: decided }],
      [{ type: "enhance", enabled: false, enhancement: undefined }],
    ]);
  });

  it("the print settings' adjustments, which follow the photo's, are never applied again", async () => {
    const { rerender } = show();
    rerender({ printSettings: testPrintSettings({ brightness: 10 }) });
    rerender({ printSettings: testPrintSettings({ brightness: 20 }) });
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(editor.applyAdjustments).not.toHaveBeenCalled();
  });

  it("Auto Enhance without the image library says so; enhanced, the button restores", async () => {
    editor.state = { ...editor.state, isImageLibraryReady: false };
    const { rerender } = show();
    fireEvent.click(button("Auto Enhance"));
    await act(async () => {});
    expect(screen.getByText("Image Library Not Ready")).toBeTruthy();
    expect(editor.autoEnhance).not.toHaveBeenCalled();

    editor.state = { ...editor.state, isImageLibraryReady: true, isAutoEnhanced: true };
    rerender({});
    expect(button("Restore").title).toBe("Restore original image");
    fireEvent.click(button("Restore"));
    expect(editor.restoreAutoEnhance).toHaveBeenCalled();
  });

  it("Auto Enhance covers the canvas while it runs and for 800 ms after", async () => {
    show();
    await act(() => vi.advanceTimersByTimeAsync(400));
    await act(async () => fireEvent.click(button("Auto Enhance")));
    expect(editor.autoEnhance).toHaveBeenCalled();
    expect(document.querySelector("[data-canvas-cover=enhancing]")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(document.querySelector("[data-canvas-cover=enhancing]")).toBeNull();
  });

  // The editor draws the edits in the worker for up to a second after an Apply: a click meanwhile
  // waits for the drawing instead of being lost; while it loads or enhances, the actions wait.
  it.each([
    ["Crop & Rotate", () => screen.queryByText("crop it")],
    ["Adjustments", () => screen.queryByText("apply them")],
    ["Reset", () => screen.queryByRole("button", { name: "Reset Photo" })],
    ["Auto Enhance", () => (editor.autoEnhance.mock.calls.length > 0 ? document.body : null)],
  ])("%s clicked while the edits are drawn is carried out once they are shown", async (name, opened) => {
    editor.state = { ...editor.state, isProcessing: true, isDrawingEdits: true };
    const { rerender } = show();
    expect(button(name).disabled).toBe(false);
    fireEvent.click(button(name));
    expect(opened()).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("Showing the edits first...");
    editor.state = { ...editor.state, isProcessing: false, isDrawingEdits: false };
    await act(async () => rerender({}));
    expect(opened()).not.toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("while the photo's image loads, the actions are disabled", () => {
    editor.state = { ...editor.state, isProcessing: true, isDrawingEdits: false };
    show();
    for (const name of ["Crop & Rotate", "Auto Enhance", "Adjustments", "Reset"]) expect(button(name).disabled).toBe(true);
  });

  it("Reset asks first, and only a confirmation resets the photo", () => {
    const { props: given } = show();
    fireEvent.click(button("Reset"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(given.onEdit).not.toHaveBeenCalled();
    fireEvent.click(button("Reset"));
    fireEvent.click(screen.getByRole("button", { name: "Reset Photo" }));
    expect(given.onEdit).toHaveBeenCalledExactlyOnceWith({ type: "reset" });
  });

  it("a requested reset ends 200 ms later, or at once without a photo", async () => {
    const { props: given, rerender } = show();
    rerender({ shouldResetCanvas: true });
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(given.onCanvasResetComplete).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(given.onCanvasResetComplete).toHaveBeenCalledTimes(1);

    const empty = show({ selectedPhoto: null, shouldResetCanvas: true });
    expect(empty.props.onCanvasResetComplete).toHaveBeenCalledTimes(1);
  });
});
