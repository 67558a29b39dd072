// The edits the editor shows and the print replays, as small pure rules: adjustments held to the
// sliders' range, keys that tell whether an image shows a given set of edits, and what the main
// page does to the photo it holds as selected (the library's own list keeps the unedited photo,
// so choosing a photo again starts from its stored state).
import { freshOperationState, type Adjustments, type CropRect, type EnhancementRecord, type LibraryPhoto, type OperationState } from "../types";

// The sliders' range each way, which the print also holds a stored record to.
export const ADJUSTMENT_LIMIT = 100;
export const NO_ADJUSTMENTS: Adjustments = { brightness: 0, contrast: 0, saturation: 0 };

const sliderValue = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(ADJUSTMENT_LIMIT, Math.max(-ADJUSTMENT_LIMIT, Math.round(value))) : 0;

// Whole numbers in -100..100; anything that is not a number counts as no change.
export function clampAdjustments(adjustments: Partial<Adjustments> | null | undefined): Adjustments {
  return {
    brightness: sliderValue(adjustments?.brightness),
    contrast: sliderValue(adjustments?.contrast),
    saturation: sliderValue(adjustments?.saturation),
  };
}

export const sameAdjustments = (a: Adjustments, b: Adjustments) =>
  a.brightness === b.brightness && a.contrast === b.contrast && a.saturation === b.saturation;

// The edits of a photo, complete: a photo without a record has none.
export function editsOf(state: OperationState | null | undefined): OperationState {
  const fresh = freshOperationState();
  if (!state) return fresh;
  return { ...fresh, ...state, adjustments: clampAdjustments(state.adjustments), autoEnhance: state.autoEnhance === true };
}

const cropText = (crop: CropRect | undefined) => (crop ? [crop.x, crop.y, crop.width, crop.height, crop.rotate || 0].join(",") : "none");

export const adjustmentsKey = ({ brightness, contrast, saturation }: Adjustments) => `${brightness},${contrast},${saturation}`;

const enhancementText = (edits: OperationState) => (edits.autoEnhance ? `enhanced${edits.enhancement ? JSON.stringify(edits.enhancement) : ""}` : "plain");

// Equal keys mean equal pictures.
export function editsKey(state: OperationState | null | undefined): string {
  const edits = editsOf(state);
  return `${cropText(edits.cropRect)}|${enhancementText(edits)}|${adjustmentsKey(edits.adjustments)}`;
}

// Equal keys mean the same piece of the photo, whatever its colours.
export const cropKey = (state: OperationState | null | undefined) => cropText(editsOf(state).cropRect);

// The crop part of an `editsKey`.
export const cropOfKey = (key: string) => key.split("|")[0];

// ---- the selected photo

export const isImageDataUrl = (text: unknown): text is string => typeof text === "string" && text.startsWith("data:");

export function withAdjustments(photo: LibraryPhoto, adjustments: Adjustments): LibraryPhoto {
  return { ...photo, operationState: { ...(photo.operationState ?? freshOperationState()), adjustments } };
}

export function withCrop(photo: LibraryPhoto, croppedImage: string, cropRect: CropRect): LibraryPhoto {
  return { ...photo, dataUrl: croppedImage, operationState: { ...(photo.operationState ?? freshOperationState()), cropRect } };
}

// Every edit dropped; the image is loaded again from the stored thumbnail.
export function withoutEdits(photo: LibraryPhoto): LibraryPhoto {
  return { ...photo, dataUrl: "", operationState: freshOperationState() };
}

// Switched on with what the enhancement decided, so that the canvas and the print apply the same;
// switched off, the decisions go too (enhancing again measures again).
export function withAutoEnhance(photo: LibraryPhoto, autoEnhance: boolean, enhancement?: EnhancementRecord): LibraryPhoto {
  const { enhancement: _dropped, ...rest } = photo.operationState ?? freshOperationState();
  return { ...photo, operationState: autoEnhance && enhancement ? { ...rest, autoEnhance, enhancement } : { ...rest, autoEnhance } };
}
