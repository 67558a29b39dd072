// The editor's image worker, a classic worker built from its own script with its own copy of the
// image library (a print and the data URL composition start workers of their own on the same
// script); and the editor's worker-first forms of the analysis and the assessment, which fall back
// to the page.
import { getImageLibrary } from "./imageLibraryLoader";
import { analyzeImage, assessImageQuality, matToDataURL } from "./imageOps";
import type { Mat } from "./opencv";
import type { AnalysisResult, QualityResult } from "./operations";
import { rawImageMat, rawImageOfMat, type RawImage } from "./workerProtocol";
import { createWorkerBridge, WORKER_READY_DELAY_MS } from "./workerBridge";
import { startImageWorker } from "./workerPort";

const imageWorker = createWorkerBridge({ createWorker: () => startImageWorker("image-worker"), matToDataURL });

export const { initImageWorker, sendWorkerRequest } = imageWorker;

// The work in the worker, else on the page. A worker just made is ready a moment later: `patient`
// work waits for it once rather than falling to the page.
export async function workerFirst<T>(name: string, inWorker: () => Promise<T>, onPage: () => T, patient = false): Promise<T> {
  try {
    await initImageWorker();
    if (!patient) return await inWorker();
    return await inWorker().catch(async (error: unknown) => {
      if (!(error instanceof Error) || error.message !== "Web Worker not ready") throw error;
      await new Promise((resolve) => setTimeout(resolve, WORKER_READY_DELAY_MS));
      return inWorker();
    });
  } catch (error) {
    console.warn(`Web Worker ${name} failed, falling back to sync version:`, error);
    return onPage();
  }
}

// Analysis and assessment send the image's pixels as they are: an encoded copy would hold the
// page's thread for as long as the measure takes the worker.
const rawImageOf = (mat: Mat): RawImage => rawImageOfMat(getImageLibrary(), mat);

export const analyzeImageInWorker = (mat: Mat): Promise<AnalysisResult> =>
  workerFirst("analyze", () => sendWorkerRequest("analyze", { src: rawImageOf(mat) }), () => analyzeImage(mat));

export const assessImageQualityInWorker = (mat: Mat): Promise<QualityResult> =>
  workerFirst("assess", () => sendWorkerRequest("assess", { src: rawImageOf(mat) }), () => assessImageQuality(mat));

// The page's measure of pixels that are not yet a matrix on the page.
function assessPixelsOnPage(image: RawImage): QualityResult {
  const mat = rawImageMat(getImageLibrary(), image);
  try {
    return assessImageQuality(mat);
  } finally {
    mat.delete();
  }
}

// The assessment of pixels that are not on the page (an edited photo the worker made): the worker
// first, the page when it fails, as for every other measure; null when both fail.
export const assessPixelsInWorker = (image: RawImage): Promise<QualityResult | null> =>
  workerFirst("assess", () => sendWorkerRequest("assess", { src: image }), () => assessPixelsOnPage(image)).catch((error: unknown) => {
    console.warn("The quality of the edited photo could not be measured:", error);
    return null;
  });
