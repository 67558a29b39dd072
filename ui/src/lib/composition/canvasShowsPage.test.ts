// What the canvas shows on the Print tab is what the page composer places: the photo's visible
// part, the whole scaled photo it is cut from, and the frame's marks, within a pixel of the page.
// The page is composed by the real composer (on the image library, in Node) onto a surface that
// records what is drawn; the canvas's layout is converted from stage pixels into page pixels.
import { beforeAll, describe, expect, it, vi } from "vitest";

import { testCrop, testEdits } from "../../test/edits";
import { frameOfMm } from "../../test/frames";
import { loadOpenCV, uniformMat } from "../../test/opencv";
import { testPrintSettings } from "../../test/printSettings";
import { buildPrintPreviewFrame, cropPixelRect, printResolution, type Resolution } from "../geometry/print";
import type { OpenCV } from "../imaging/opencv";
import { withOrientation } from "../print/printRules";
import { photoView } from "../editor/photoView";
import type { CropRect, FitMode, FrameSize, LibraryPhoto, MatBoard, Orientation, PrintSettings } from "../types";
import { canvasLayout, type CanvasLayout, type CanvasLayoutInput } from "../geometry/canvasLayout";
import type { Zoom } from "../geometry/stage";
import { MARK_RGB, MM_PER_INCH, type PixelSize, type Rect, type Size } from "../geometry/units";
import { composePage, matSource, type PageFactory } from "./composePage";

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
  vi.spyOn(console, "log").mockImplementation(() => {});
});

// What the composer drew: the scaled photo (where all of it would lie, and the part put on the
// page) and the mark bars.
interface Drawn {
  page: PixelSize;
  photo: Rect<number>;
  visible: Rect<number>;
  marks: Rect<number>[];
}

const recordingPage: PageFactory<Drawn> = (page) => {
  const drawn: Drawn = { page, photo: { x: 0, y: 0, width: 0, height: 0 }, visible: { x: 0, y: 0, width: 0, height: 0 }, marks: [] };
  return {
    putPhoto(photo, from, at) {
      drawn.photo = { x: at.x - from.x, y: at.y - from.y, width: photo.cols, height: photo.rows };
      drawn.visible = { ...at, width: from.width, height: from.height };
    },
    fillRect(rect, colour) {
      expect(colour).toEqual(MARK_RGB);
      drawn.marks.push(rect);
    },
    finish: () => drawn,
    discard: () => {},
  };
};

function composed(stored: Size<number>, crop: CropRect | undefined, settings: PrintSettings, frame: FrameSize): Drawn {
  const photo = uniformMat(cv, stored.width, stored.height, [40, 90, 160, 255]);
  try {
    return composePage(cv, matSource(cv, photo), testEdits({ cropRect: crop }), settings, frame, recordingPage);
  } finally {
    photo.delete();
  }
}

// The canvas's stage pixels as page pixels: both are the paper, at the scale and at the resolution.
function onThePage(layout: CanvasLayout, resolution: Resolution) {
  const x = (value: number) => (value / layout.scale / MM_PER_INCH) * resolution.x;
  const y = (value: number) => (value / layout.scale / MM_PER_INCH) * resolution.y;
  return (rect: Rect<number>): Rect<number> => ({ x: x(rect.x), y: y(rect.y), width: x(rect.width), height: y(rect.height) });
}

function intersection(a: Rect<number>, b: Rect<number>): Rect<number> | null {
  const left = Math.max(a.x, b.x);
  const top = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > left && bottom > top ? { x: left, y: top, width: right - left, height: bottom - top } : null;
}

// Every edge of the canvas's rectangle within a pixel of the page's.
function expectWithinAPixel(shown: Rect<number> | null, placed: Rect<number>) {
  expect(shown).not.toBeNull();
  const edges = (rect: Rect<number>) => [rect.x, rect.y, rect.x + rect.width, rect.y + rect.height];
  const differences = edges(shown!).map((edge, i) => Math.abs(edge - edges(placed)[i]));
  expect(Math.max(...differences), `${JSON.stringify(shown)} against ${JSON.stringify(placed)}`).toBeLessThanOrEqual(1);
}

const board: MatBoard = { name: "White", color: "#ffffff", thickness_mm: 1.5, available_widths: [0.5, 1, 1.5, 2] };
const LETTER: [number, number] = [215.9, 279.4];
const A4: [number, number] = [210, 297];
const FIVE_BY_SEVEN: [number, number] = [127, 177.8];
const inches = (width: number, height: number): [number, number] => [width * MM_PER_INCH, height * MM_PER_INCH];
const ROOM = { width: 900, height: 700 };

interface Case {
  name: string;
  frame: [number, number];
  mat: number | null;
  paper: [number, number];
  orientation: Orientation;
  fitMode: FitMode;
  // The stored photo; the canvas shows its thumbnail, a quarter of its size each way.
  stored: [number, number];
  crop?: CropRect;
  dpi?: Partial<Pick<PrintSettings, "dpi" | "printer_dpi_x" | "printer_dpi_y">>;
  zoom?: Zoom;
  marks: boolean;
}

const cases: Case[] = [
  { name: "a landscape photo turns an 8 x 10 frame with a 1 in mat, filled", frame: inches(8, 10), mat: 1, paper: LETTER, orientation: "Portrait", fitMode: "Fill", stored: [1200, 800], marks: true },
  { name: "the same, fitted: white bands beside the photo", frame: inches(8, 10), mat: 1, paper: LETTER, orientation: "Portrait", fitMode: "Fit", stored: [1200, 800], marks: true },
  { name: "the same, stretched", frame: inches(8, 10), mat: 1, paper: LETTER, orientation: "Portrait", fitMode: "Stretch", stored: [1200, 800], marks: true },
  { name: "no mat: the photo is the frame, and no marks", frame: inches(8, 10), mat: null, paper: LETTER, orientation: "Portrait", fitMode: "Fill", stored: [800, 1200], marks: false },
  { name: "5 x 7 with a 1.5 in mat on landscape Letter at 600 x 300 dpi, fitted", frame: inches(5, 7), mat: 1.5, paper: LETTER, orientation: "Landscape", fitMode: "Fit", stored: [800, 1200], dpi: { printer_dpi_x: 600, printer_dpi_y: 300 }, marks: true },
  { name: "11 x 14 with a 2 in mat on A4, a landscape photo: the frame turned wider than the paper, its marks cut off", frame: inches(11, 14), mat: 2, paper: A4, orientation: "Portrait", fitMode: "Fill", stored: [1200, 800], marks: false },
  { name: "4 x 6 with a half-inch mat on 5 x 7 paper at 150 %, a square photo", frame: inches(4, 6), mat: 0.5, paper: FIVE_BY_SEVEN, orientation: "Portrait", fitMode: "Fill", stored: [1000, 1000], zoom: "150%", marks: true },
  { name: "a crop to the photo's left half, portrait in a portrait frame", frame: inches(8, 10), mat: 1, paper: LETTER, orientation: "Portrait", fitMode: "Fill", stored: [1200, 800], crop: testCrop({ width: 0.5 }), marks: true },
  { name: "landscape Letter at 360 dpi, a landscape photo", frame: inches(8, 10), mat: 1, paper: LETTER, orientation: "Landscape", fitMode: "Fill", stored: [1600, 1200], dpi: { dpi: 360 }, marks: true },
  { name: "a 16 x 20 frame larger than the paper: the photo cut at the paper's edges, no marks", frame: inches(16, 20), mat: 1, paper: LETTER, orientation: "Portrait", fitMode: "Fill", stored: [800, 1000], dpi: { dpi: 150 }, marks: false },
  { name: "a frame narrower than the paper but taller: marks cut off at the paper's edges", frame: [150, 285], mat: 0.5, paper: LETTER, orientation: "Portrait", fitMode: "Fit", stored: [600, 1000], marks: true },
];

describe("the canvas's Print tab shows what the page composer places", () => {
  it.each(cases)("$name", ({ frame: sides, mat, paper, orientation, fitMode, stored, crop, dpi, zoom = "Fit", marks }) => {
    const chosenFrame = frameOfMm(...sides);
    const matBoard = mat === null ? null : board;
    const base = withOrientation(testPrintSettings({ paper_width_mm: paper[0], paper_height_mm: paper[1], fit_mode: fitMode, ...dpi }), orientation);
    const thumbnail = { width: stored[0] / 4, height: stored[1] / 4 };
    const shown = crop ? cropPixelRect(thumbnail.width, thumbnail.height, crop) : thumbnail;
    const photo = { id: "p1", width: stored[0], height: stored[1], operationState: testEdits({ cropRect: crop }) } as LibraryPhoto;
    const view = photoView(photo, { frameSize: chosenFrame, matBoard, matWidth: mat ?? 0 }, base);
    const common: Omit<CanvasLayoutInput, "frame" | "settings" | "matBoard" | "matWidthInches"> = {
      chosenFrame,
      zoom,
      room: ROOM,
      windowSize: { innerWidth: 1200, innerHeight: 800 },
      image: { width: shown.width, height: shown.height },
      turned: view.turned,
      savedViewport: null,
    };

    // The Preview tab reports the window the photo's view prints it at.
    const preview = canvasLayout({ ...common, frame: chosenFrame, settings: base, matBoard, matWidthInches: mat });
    expect(preview.viewport.innerWidth_mm).toBeCloseTo(view.printedMm.width, 6);
    expect(preview.viewport.innerHeight_mm).toBeCloseTo(view.printedMm.height, 6);
    const settings = view.printSettings;

    const paperShown = canvasLayout({ ...common, frame: buildPrintPreviewFrame(settings), settings, matBoard: null, matWidthInches: null });
    const page = composed({ width: stored[0], height: stored[1] }, crop, settings, chosenFrame);
    const toPage = onThePage(paperShown, printResolution(settings));
    const wholePage = { x: 0, y: 0, ...page.page };

    // The paper is the page.
    expectWithinAPixel(toPage({ x: 0, y: 0, ...paperShown.stage }), wholePage);
    // The photo lies where the page puts it, at the size it is scaled to, and shows the same part.
    expect(paperShown.placement).not.toBeNull();
    const placement = toPage(paperShown.placement!);
    expectWithinAPixel(placement, page.photo);
    expect(paperShown.clipToWindow).toBe(true);
    const visible = intersection(intersection(placement, toPage(paperShown.window)) ?? placement, wholePage);
    expectWithinAPixel(visible, page.visible);
    // The marks: the same bars, as far as they lie on the paper.
    const shownMarks = paperShown.marks.map((bar) => intersection(toPage(bar), wholePage)).filter((bar) => bar !== null);
    expect(shownMarks.length > 0).toBe(marks);
    expect(shownMarks).toHaveLength(page.marks.length);
    shownMarks.forEach((bar, i) => expectWithinAPixel(bar, page.marks[i]));
  });
});
