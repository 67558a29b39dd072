// The canvas's whole layout from what the main page hands it: the frame (or the paper) and its
// orientation, the scale and the stage, the window the photo shows in, the photo placed in it by
// the fit mode, the Print tab's marks, the mat, and the viewport the main page prints at. Pure, so
// that the drawing is the print's own geometry under a unit test.
import type { FrameSize, MatBoard, PrintSettings, Viewport } from "../types";
import { paperProblem, photoSizeMm, PRINT_PREVIEW_FRAME_NAME } from "./print";
import { isEmptyRect, matPixels, matWindow, placeInWindow, printedPhotoWindow, viewportOf, type PhotoPlacement } from "./layout";
import { canvasMarkBars } from "./marks";
import { availableArea, frameMillimetres, stageScale, stageSize, type Zoom } from "./stage";
import { px, type Millimetres, type Scale, type Size, type StagePixels, type StageRect } from "./units";

export interface CanvasLayoutInput {
  // The chosen frame, or on the Print tab the "Print Preview" paper.
  frame: FrameSize;
  // Always the chosen frame: it turns with the photo and is the frame the marks outline.
  chosenFrame: FrameSize;
  settings: PrintSettings;
  // No mat on the Print tab.
  matBoard: MatBoard | null;
  matWidthInches: number | null;
  zoom: Zoom;
  // The canvas container's size once it is measured, and the window's for before.
  room: Size<number> | null;
  windowSize: { innerWidth: number; innerHeight: number };
  // The image shown (its natural size), once it is loaded.
  image: Size<number> | null;
  // The chosen frame hangs turned (the photo's view says so).
  turned: boolean;
  // The viewport the main page kept: on the Print tab the photo is moved by its offsets.
  savedViewport: Viewport | null;
}

export interface CanvasLayout {
  isPaper: boolean;
  turned: boolean;
  frameMm: Size<Millimetres>;
  scale: Scale;
  stage: Size<StagePixels>;
  // Why the Print tab's paper cannot be shown, or null.
  paperProblem: string | null;
  // Where the photo shows: the mat's opening, the printed photo on the paper, or the whole stage.
  window: StageRect;
  clipToWindow: boolean;
  // The photo as drawn, once there is an image and a window to show it in.
  placement: PhotoPlacement | null;
  // Names the placement, so that a dragged position is kept only until the next layout.
  layoutKey: string;
  marks: StageRect[];
  mat: { colour: string; width: StagePixels } | null;
  // The window in millimetres, reported to the main page outside the Print tab.
  viewport: Viewport;
}

// The photo moved by a kept viewport's offsets (none counts as 0); the canvas reports offsets of 0,
// since its layout centres the photo.
function movedBy(placement: PhotoPlacement, viewport: Viewport | null, scale: Scale): PhotoPlacement {
  const dx = (viewport?.offsetX_mm ?? 0) * scale;
  const dy = (viewport?.offsetY_mm ?? 0) * scale;
  return dx === 0 && dy === 0 ? placement : { ...placement, x: px(placement.x + dx), y: px(placement.y + dy) };
}

export function canvasLayout(input: CanvasLayoutInput): CanvasLayout {
  const { frame: shownFrame, chosenFrame, settings, matBoard, matWidthInches, image } = input;
  const isPaper = shownFrame.name === PRINT_PREVIEW_FRAME_NAME;
  const { turned } = input;
  const frameMm = frameMillimetres(shownFrame, turned, isPaper);
  const scale = stageScale(input.zoom, availableArea(input.room, input.windowSize), frameMm);
  const stage = stageSize(frameMm, scale);

  const window = isPaper ? printedPhotoWindow(stage, photoSizeMm(settings, frameMm), scale) : matWindow(stage, matPixels(!!matBoard, matWidthInches, scale));
  const fitted = image && !isEmptyRect(window) ? placeInWindow(image, window, settings.fit_mode) : null;
  const placement = fitted && isPaper ? movedBy(fitted, input.savedViewport, scale) : fitted;

  return {
    isPaper,
    turned,
    frameMm,
    scale,
    stage,
    paperProblem: isPaper ? paperProblem(settings) : null,
    window,
    clipToWindow: isPaper && !isEmptyRect(window),
    placement,
    layoutKey: placement ? [placement.x, placement.y, placement.width, placement.height].join(",") : "",
    marks: isPaper ? canvasMarkBars(settings, chosenFrame, stage, scale, window) : [],
    mat: !isPaper && matBoard ? { colour: matBoard.color, width: matPixels(true, matWidthInches, scale) } : null,
    viewport: viewportOf(window, placement?.imageScale ?? 0, scale),
  };
}
