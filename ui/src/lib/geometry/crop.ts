// The crop dialog's geometry: the aspect and its label from the frame, the aspect buttons, the
// first selection, the `CropRect` a selection gives, and a second crop combined with the first
// into one crop of the unedited photo.
import { cropTurn } from "./print";
import type { CropRect, FrameSize } from "../types";
import { clamp, isPositive, MM_PER_INCH, type Point, type Rect, type Size } from "./units";

// ---- aspect

export interface CropAspect {
  // width / height of the selection; none for a free selection
  aspect: number | undefined;
  label: string;
  // the aspects are shown and set the other way round
  turned: boolean;
}

export const FREE_LABEL = "free";
export const SQUARE_LABEL = "1:1";
export const CUSTOM_LABEL = "custom";

// The print sizes the dialog offers, width by height in inches.
export const PRINT_SIZES: ReadonlyArray<readonly [number, number]> = [
  [4, 6],
  [5, 7],
  [8, 10],
  [8.5, 11],
  [11, 14],
  [16, 20],
];

const SIDE_TOLERANCE_INCHES = 0.1;
const sizeLabel = (width: number, height: number) => `${width}x${height}`;

// "4x6" turned is "6x4"; the free, square and custom labels have no sides to swap.
export function swappedLabel(label: string): string {
  const sides = label.split("x");
  return sides.length === 2 ? `${sides[1]}x${sides[0]}` : label;
}

function frameInches(frame: FrameSize): Size<number> | undefined {
  const width = isPositive(frame.width_inches) ? frame.width_inches : frame.width_mm / MM_PER_INCH;
  const height = isPositive(frame.height_inches) ? frame.height_inches : frame.height_mm / MM_PER_INCH;
  return isPositive(width) && isPositive(height) ? { width, height } : undefined;
}

// The aspect a frame asks for, from both of its sides: a print size when both sides match one (in
// either orientation), a square as 1:1, anything else its own width / height as "custom". Turned,
// the aspect is inverted and the label swapped.
export function frameCropAspect(frame: FrameSize | null | undefined, turned: boolean): CropAspect {
  const sides = frame ? frameInches(frame) : undefined;
  if (!sides) return { aspect: undefined, label: FREE_LABEL, turned };
  const near = (a: number, b: number) => Math.abs(a - b) <= SIDE_TOLERANCE_INCHES;
  let aspect = sides.width / sides.height;
  let label = CUSTOM_LABEL;
  for (const [w, h] of PRINT_SIZES) {
    if (near(sides.width, w) && near(sides.height, h)) [aspect, label] = [w / h, sizeLabel(w, h)];
    else if (near(sides.width, h) && near(sides.height, w)) [aspect, label] = [h / w, sizeLabel(h, w)];
  }
  if (label === CUSTOM_LABEL && near(sides.width, sides.height)) [aspect, label] = [1, SQUARE_LABEL];
  return turned ? { aspect: 1 / aspect, label: swappedLabel(label), turned } : { aspect, label, turned };
}

export type AspectButton = { kind: "free" } | { kind: "square" } | { kind: "size"; width: number; height: number };

export const ASPECT_BUTTONS: readonly AspectButton[] = [
  { kind: "free" },
  { kind: "square" },
  ...PRINT_SIZES.map(([width, height]) => ({ kind: "size" as const, width, height })),
];

// The button's text: a print size reads the other way round while the aspects are turned.
export function aspectButtonText(button: AspectButton, turned: boolean): string {
  if (button.kind === "free") return "Free";
  if (button.kind === "square") return SQUARE_LABEL;
  return turned ? sizeLabel(button.height, button.width) : sizeLabel(button.width, button.height);
}

export function isAspectButtonActive(button: AspectButton, current: CropAspect): boolean {
  if (button.kind === "free") return current.label === FREE_LABEL;
  return aspectButtonText(button, current.turned) === current.label;
}

// "Free" and "1:1" also put the aspects back the right way round; a print size keeps the turn.
export function pressAspectButton(button: AspectButton, current: CropAspect): CropAspect {
  if (button.kind === "free") return { aspect: undefined, label: FREE_LABEL, turned: false };
  if (button.kind === "square") return { aspect: 1, label: SQUARE_LABEL, turned: false };
  const { width, height } = button;
  return current.turned
    ? { aspect: height / width, label: sizeLabel(height, width), turned: true }
    : { aspect: width / height, label: sizeLabel(width, height), turned: false };
}

// "Rotate": the aspects the other way round.
export function toggleTurn(current: CropAspect): CropAspect {
  return {
    aspect: current.aspect === undefined ? undefined : 1 / current.aspect,
    label: swappedLabel(current.label),
    turned: !current.turned,
  };
}

// ---- selection

export type Selection = Rect<number>;

export const MIN_SELECTION = 50;
const FIRST_SELECTION_SHARE = 0.9;

// The selection a freshly shown image starts with: 90 % of its width at the aspect (its own when
// none is set), or 90 % of its height where that would not fit, centred; always inside the image.
export function firstSelection(shown: Size<number>, aspect: number | undefined): Selection {
  const ratio = isPositive(aspect) ? aspect : shown.width / shown.height;
  let width = shown.width * FIRST_SELECTION_SHARE;
  let height = width / ratio;
  if (height > shown.height * FIRST_SELECTION_SHARE) {
    height = shown.height * FIRST_SELECTION_SHARE;
    width = height * ratio;
  }
  return { x: (shown.width - width) / 2, y: (shown.height - height) / 2, width, height };
}

// The selection in the image's own pixels, each value rounded down.
export function naturalSelection(selection: Selection, shown: Size<number>, natural: Size<number>): Selection {
  const sx = natural.width / shown.width;
  const sy = natural.height / shown.height;
  return {
    x: Math.floor(selection.x * sx),
    y: Math.floor(selection.y * sy),
    width: Math.floor(selection.width * sx),
    height: Math.floor(selection.height * sy),
  };
}

// Whether the crop counts as landscape: its natural width above its height, the two swapped for a
// quarter turn.
export function isLandscapeCrop(natural: Size<number>, rotate: number): boolean {
  const quarter = rotate === 90 || rotate === -90;
  return quarter ? natural.height > natural.width : natural.width > natural.height;
}

// The crop record of a selection: fractions of the shown image, the whole of it inside 0..1.
export function cropRectOf(selection: Selection, shown: Size<number>, natural: Size<number>, rotate: number): CropRect {
  const x = clamp(selection.x / shown.width, 0, 1);
  const y = clamp(selection.y / shown.height, 0, 1);
  return {
    x,
    y,
    width: clamp(selection.width / shown.width, 0, 1 - x),
    height: clamp(selection.height / shown.height, 0, 1 - y),
    rotate,
    rotated: isLandscapeCrop(naturalSelection(selection, shown, natural), rotate),
  };
}

// The small preview's canvas: the selection's natural size at the display's pixel ratio.
export function previewCanvasSize(natural: Size<number>, pixelRatio: number): Size<number> {
  const ratio = isPositive(pixelRatio) ? pixelRatio : 1;
  return { width: Math.max(1, Math.floor(natural.width * ratio)), height: Math.max(1, Math.floor(natural.height * ratio)) };
}

// ---- one crop after another

// A turn in -180..180 degrees.
export function normalisedTurn(degrees: number): number {
  const turn = ((((degrees + 180) % 360) + 360) % 360) - 180;
  return turn === -180 && degrees > 0 ? 180 : turn;
}

const radians = (degrees: number) => (degrees * Math.PI) / 180;

// The point of the unedited image (in its pixels) that a crop shows at `point` of its result,
// given in pixels of the crop's rectangle. The result is the rectangle turned clockwise by `rotate`
// about its centre, keeping its size.
export function sourcePoint(crop: CropRect, image: Size<number>, point: Point<number>): Point<number> {
  const left = crop.x * image.width;
  const top = crop.y * image.height;
  const cx = (crop.width * image.width) / 2;
  const cy = (crop.height * image.height) / 2;
  const turn = radians(crop.rotate || 0);
  const dx = point.x - cx;
  const dy = point.y - cy;
  // The inverse of a clockwise turn on a screen whose y axis points down.
  return {
    x: left + cx + Math.cos(turn) * dx + Math.sin(turn) * dy,
    y: top + cy - Math.sin(turn) * dx + Math.cos(turn) * dy,
  };
}

// A crop made on the result of an earlier one, as one crop of the unedited image (`image`, its
// size in pixels): the new rectangle's centre found in the unedited image, the two turns added.
// Each crop is first kept within what it was made on, so the result is the same turned rectangle
// of the photo either way, and lies within the photo.
export function combineCrops(earlier: CropRect | undefined, next: CropRect, image: Size<number>): CropRect {
  if (!earlier) return turnedCropWithinPhoto(next, image);
  const first = turnedCropWithinPhoto(earlier, image);
  const pieceWidth = first.width * image.width;
  const pieceHeight = first.height * image.height;
  const second = turnedCropWithinPhoto(next, { width: pieceWidth, height: pieceHeight });
  const width = second.width * pieceWidth;
  const height = second.height * pieceHeight;
  const centre = sourcePoint(first, image, {
    x: second.x * pieceWidth + width / 2,
    y: second.y * pieceHeight + height / 2,
  });
  const combined = {
    x: (centre.x - width / 2) / image.width,
    y: (centre.y - height / 2) / image.height,
    width: width / image.width,
    height: height / image.height,
    rotate: normalisedTurn((first.rotate || 0) + (second.rotate || 0)),
    rotated: next.rotated,
  };
  return turnedCropWithinPhoto(combined, image);
}

// ---- a turned crop within the photo

const turnOf = (crop: CropRect): number => cropTurn(crop) ?? 0;

// The crop's centre and size in the image's pixels, and the extent of its turned rectangle.
function turnedBounds(crop: CropRect, image: Size<number>) {
  const width = crop.width * image.width;
  const height = crop.height * image.height;
  const centreX = (crop.x + crop.width / 2) * image.width;
  const centreY = (crop.y + crop.height / 2) * image.height;
  const turn = radians(turnOf(crop));
  const [cos, sin] = [Math.abs(Math.cos(turn)), Math.abs(Math.sin(turn))];
  const spanX = width * cos + height * sin;
  const spanY = width * sin + height * cos;
  return {
    width,
    height,
    centreX,
    centreY,
    spanX,
    spanY,
    left: centreX - spanX / 2,
    top: centreY - spanY / 2,
    right: centreX + spanX / 2,
    bottom: centreY + spanY / 2,
  };
}

// A turned crop kept within the photo (`image`, its size in pixels), as crop-and-straighten tools
// do: where the turned rectangle would reach beyond the photo (and show what is not there), it is
// zoomed in about its centre as little as needed to fit, then moved as little as needed to lie
// within it. A crop without a turn is answered as it is (its rectangle is clamped where it is cut).
export function turnedCropWithinPhoto(crop: CropRect, image: Size<number>): CropRect {
  if (turnOf(crop) === 0 || !isPositive(image.width) || !isPositive(image.height)) return crop;
  const bounds = turnedBounds(crop, image);
  if (!(bounds.spanX > 0 && bounds.spanY > 0)) return crop;
  const zoom = Math.min(1, image.width / bounds.spanX, image.height / bounds.spanY);
  const width = bounds.width * zoom;
  const height = bounds.height * zoom;
  const halfX = (bounds.spanX * zoom) / 2;
  const halfY = (bounds.spanY * zoom) / 2;
  const centreX = clamp(bounds.centreX, halfX, image.width - halfX);
  const centreY = clamp(bounds.centreY, halfY, image.height - halfY);
  return {
    ...crop,
    x: (centreX - width / 2) / image.width,
    y: (centreY - height / 2) / image.height,
    width: width / image.width,
    height: height / image.height,
  };
}

export interface TurnedCropPlan {
  // The part of the photo to read: the turned rectangle's extent with a pixel around it.
  region: Rect<number>;
  // The rectangle's centre within the region, in continuous pixel coordinates.
  centre: Point<number>;
  // The size of the upright result.
  size: Size<number>;
  // Clockwise, as displayed.
  turn: number;
}

// How a turned crop is cut from a photo of `image` pixels: the crop kept within the photo, the
// region that holds it, and the result's size (the crop's own, in whole pixels).
export function turnedCropPlan(crop: CropRect, image: Size<number>): TurnedCropPlan | undefined {
  const turn = turnOf(crop);
  if (turn === 0) return undefined;
  const bounds = turnedBounds(turnedCropWithinPhoto(crop, image), image);
  const left = clamp(Math.floor(bounds.left) - 1, 0, image.width - 1);
  const top = clamp(Math.floor(bounds.top) - 1, 0, image.height - 1);
  const right = clamp(Math.ceil(bounds.right) + 1, left + 1, image.width);
  const bottom = clamp(Math.ceil(bounds.bottom) + 1, top + 1, image.height);
  return {
    region: { x: left, y: top, width: right - left, height: bottom - top },
    centre: { x: bounds.centreX - left, y: bounds.centreY - top },
    size: { width: Math.max(1, Math.round(bounds.width)), height: Math.max(1, Math.round(bounds.height)) },
    turn,
  };
}
