// Checks the frame and mat choice and finds the image the editor works on.
import type { FrameSize, LibraryPhoto, MatBoard, PrintSettings } from "../types";
import { loadImageElement } from "../imaging/imageOps";
import { matLeavesNoWindow } from "../preview/matWindow";
import type { ShownFraming } from "../preview/framing";
import { getBestImageSource, type ImageReaders } from "./imageSource";

interface PreviewRequest {
  photo: LibraryPhoto;
  printSettings?: PrintSettings;
  framing?: Partial<ShownFraming> | null;
}

interface PreviewCheck {
  isValid: boolean;
  warnings: string[];
  errors: string[];
}

export interface PreviewAnswer {
  success: boolean;
  imageUrl: string;
  error?: string;
  settings: { frameSize: FrameSize | null; matBoard: MatBoard | null; matWidth: number | null };
}

export const CORRUPTED_IMAGE_DATA = "Image data is corrupted or in an unsupported format";
export const CORRUPTED_THUMBNAIL = "Thumbnail file is corrupted, missing, or in an unsupported format";
export const NO_IMAGE_DATA = "No valid image data available";

const given = (value: number | null | undefined): value is number => value !== null && value !== undefined;

export function validatePreviewSettings({ frameSize: frame, matBoard: board, matWidth }: Partial<ShownFraming>): PreviewCheck {
  const warnings: string[] = [];
  const errors: string[] = [];
  if (!frame) warnings.push("Frame Size not selected, using default 8x10 inches");
  else {
    const sides = [frame.width_mm, frame.height_mm];
    if (sides.some((side) => !(side > 0))) errors.push("Invalid Frame Size dimensions");
    else if (sides.some((side) => side < 50)) warnings.push("Frame Size is very small, may affect print quality");
  }
  if (given(matWidth)) {
    if (!Number.isFinite(matWidth) || matWidth < 0) errors.push("Mat Width must be a valid number >= 0");
    else if (matWidth > 2) warnings.push("Mat Width is very large, may cover too much of the image");
  }
  if (frame && board && given(matWidth) && matWidth > 0 && matLeavesNoWindow(frame, matWidth)) errors.push("Mat Width is too large for the selected Frame Size");
  return { isValid: errors.length === 0, warnings, errors };
}

interface PreviewLoaderDeps extends Pick<ImageReaders, "loadThumbnail" | "readFile"> {
  loadImage?: (url: string) => Promise<unknown>;
}

// Never fails: every failure is in the answer. The image is the photo's data URL, else its stored
// thumbnail (one that cannot be read fails the load, the file is not read instead), else the one
// `getBestImageSource` finds.
export async function loadPreviewImage(request: PreviewRequest, deps: PreviewLoaderDeps = {}): Promise<PreviewAnswer> {
  const { photo } = request;
  const framing = request.framing ?? {};
  const settings = {
    frameSize: framing.frameSize || null,
    matBoard: framing.matBoard || null,
    matWidth: framing.matWidth || null,
  };
  const { loadImage = loadImageElement, ...readers } = deps;
  try {
    const check = validatePreviewSettings(framing);
    for (const warning of check.warnings) console.warn("PreviewLoader:", warning);
    if (!check.isValid) return { success: false, imageUrl: photo.dataUrl, error: check.errors.join("; "), settings };

    const found = await getBestImageSource(photo, { ...readers, thumbnailOnly: true });
    const shown = found || photo.dataUrl;
    try {
      if (!shown) throw new Error(NO_IMAGE_DATA);
      await loadImage(shown);
    } catch {
      const error = shown?.startsWith("data:") ? CORRUPTED_IMAGE_DATA : photo.thumbnail_path ? CORRUPTED_THUMBNAIL : NO_IMAGE_DATA;
      return { success: false, imageUrl: photo.dataUrl, error, settings };
    }
    return { success: true, imageUrl: shown, settings };
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : "Unknown error";
    return { success: false, imageUrl: photo.dataUrl, error: message, settings };
  }
}
