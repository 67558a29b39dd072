// The editor's edits worked off the page's thread: the photo replayed with its edits (what the
// canvas shows) and the enhancement's decisions, in the image worker, from a copy of the photo's
// unedited pixels; on the page when the worker fails, with the same functions.
import { matSource, measureEnhancement, replayEdits } from "../composition/composePage";
import { getImageLibrary } from "../imaging/imageLibraryLoader";
import { matToDataURL, rawImageToDataURL } from "../imaging/imageOps";
import { sendWorkerRequest, workerFirst } from "../imaging/editorWorker";
import { isLiveMat, type Mat } from "../imaging/opencv";
import { rawImageOfMat, type RawImage } from "../imaging/workerProtocol";
import type { EnhancementRecord, OperationState } from "../types";

// The base, still held, on the page.
function held(base: Mat): Mat {
  if (!isLiveMat(base)) throw new Error("The photo's pixels are gone");
  return base;
}

// The photo with these edits: its pixels and a JPEG data URL of them (quality 0.9).
export async function renderEdits(base: Mat, edits: OperationState): Promise<{ url: string; pixels: RawImage }> {
  const src = rawImageOfMat(getImageLibrary(), base);
  return workerFirst(
    "replay",
    async () => {
      const pixels = await sendWorkerRequest("replay", { src, edits });
      return { url: rawImageToDataURL(pixels), pixels };
    },
    () => {
      const cv = getImageLibrary();
      const edited = replayEdits(cv, matSource(cv, held(base)), edits);
      try {
        return { url: matToDataURL(edited, "image/jpeg", 0.9), pixels: rawImageOfMat(cv, edited) };
      } finally {
        edited.delete();
      }
    },
    true,
  );
}

// What Auto Enhance decides for the photo with these edits.
export async function measureEnhancementOf(base: Mat, edits: OperationState): Promise<EnhancementRecord> {
  const src = rawImageOfMat(getImageLibrary(), base);
  return workerFirst(
    "measure",
    () => sendWorkerRequest("measure", { src, edits }),
    () => {
      const cv = getImageLibrary();
      return measureEnhancement(cv, matSource(cv, held(base)), edits);
    },
    true,
  );
}
