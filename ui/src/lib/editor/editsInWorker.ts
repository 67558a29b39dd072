// The editor's edits worked off the page's thread: the photo replayed with its edits (what the
// canvas shows) and the enhancement's decisions, in the image worker, from a copy of the photo's
// unedited pixels; on the page when the worker fails, with the same functions.
import { matSource, measureEnhancement, replayEdits } from "../composition/composePage";
import { getImageLibrary } from "../imaging/imageLibraryLoader";
import { matToDataURL, rawImageToDataURL } from "../imaging/imageOps";
import { initImageWorker, sendWorkerRequest } from "../imaging/imageWorker";
import { isLiveMat, type Mat } from "../imaging/opencv";
import { WORKER_READY_DELAY_MS } from "../imaging/workerBridge";
import { rawImageOfMat, type RawImage } from "../imaging/workerProtocol";
import type { EnhancementRecord, OperationState } from "../types";

// A worker just made is ready a moment later: the work waits for it once rather than falling to
// the page.
async function workerFirst<T>(name: string, inWorker: () => Promise<T>, onPage: () => T): Promise<T> {
  try {
    await initImageWorker();
    return await inWorker().catch(async (error: unknown) => {
      if (!(error instanceof Error) || error.message !== "Web Worker not ready") throw error;
      await new Promise((resolve) => setTimeout(resolve, WORKER_READY_DELAY_MS));
      return inWorker();
    });
  } catch (error) {
    console.warn(`Web Worker ${name} failed, falling back to the page:`, error);
    return onPage();
  }
}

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
  );
}
