// The one entry of the print composition: the stored photo, replayed with the editor's edits and
// laid on the page, as a JPEG data URL at quality 0.95.
//
// Every failure fails the composition with a message the print flow shows ("Print failed: ..."):
// answering the unprocessed photo instead would print, stretched to the paper, a page the operator
// never saw.

import { ensureImageLibrary, getImageLibrary, isOpenCVReady } from "../imaging/imageLibraryLoader";
import { canvasToDataURL, imageRegionToMat, loadImageElement } from "../imaging/imageOps";
import { libraryErrorText } from "../imaging/opencv";
import type { OperationState, PrintSettings } from "../types";
import { canvasPage } from "./canvasPage";
import { checkDecodedPhoto, composePage, planPage, UNDECODABLE_PHOTO, type PhotoSource } from "./composePage";
import type { MarkFrame } from "./printGeometry";

export const PAGE_JPEG_QUALITY = 0.95;

interface DecodedPhoto extends PhotoSource {
  release(): void;
}

// The photo decoded by the web view; only the rectangles the composition asks for are read into
// the image library.
async function decodeSource(source: string): Promise<DecodedPhoto> {
  const mimeType = /^data:(image\/[\w.+-]+)[;,]/.exec(typeof source === "string" ? source : "")?.[1];
  if (!mimeType) throw new Error("The photo to print is not an image data URL");
  let image: HTMLImageElement;
  try {
    image = await loadImageElement(source);
  } catch {
    throw new Error(UNDECODABLE_PHOTO);
  }
  return {
    width: image.naturalWidth,
    height: image.naturalHeight,
    read(rect) {
      const piece = imageRegionToMat(image, rect);
      try {
        checkDecodedPhoto(piece, mimeType);
        return piece;
      } catch (error) {
        piece.delete();
        throw error;
      }
    },
    release: () => {
      image.src = "";
    },
  };
}

export async function replayOperationsForPrint(
  source: string,
  operationState: OperationState | null | undefined,
  settings: PrintSettings,
  frame: MarkFrame | null | undefined,
): Promise<string> {
  // The settings are checked first: a page that cannot be composed is refused before any work.
  planPage(settings);
  try {
    await ensureImageLibrary();
  } catch (error) {
    throw new Error(`The Image Library could not be loaded, so the page cannot be composed: ${libraryErrorText(undefined, error)}`);
  }
  if (!isOpenCVReady()) throw new Error("The Image Library is not ready, so the page cannot be composed");
  const cv = getImageLibrary();

  const photo = await decodeSource(source);
  try {
    const page = composePage(cv, photo, operationState, settings, frame, canvasPage(cv));
    return canvasToDataURL(page, "image/jpeg", PAGE_JPEG_QUALITY);
  } catch (error) {
    if (error instanceof Error && error.message === UNDECODABLE_PHOTO) throw error;
    console.error("replayOperationsForPrint failed:", error);
    throw new Error(`The page could not be composed: ${compositionFailure(libraryErrorText(cv, error))}`);
  } finally {
    photo.release();
  }
}

// The library's own words for running out of memory name its source files; the operator gets what
// to do instead.
function compositionFailure(text: string): string {
  if (/Insufficient memory|Failed to allocate|out of memory|memory access out of bounds/i.test(text)) {
    return "the Image Library ran out of memory; choose a lower resolution or a smaller paper size";
  }
  return text;
}
