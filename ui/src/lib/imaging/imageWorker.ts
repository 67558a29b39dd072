// The page's one image worker: a classic worker built from its own script, with its own copy of
// the image library; and the editor's worker-first forms of the analysis and the assessment, which
// fall back to the page.
import { analyzeImage, assessImageQuality, matToDataURL } from "./imageOps";
import type { Mat } from "./opencv";
import type { AnalysisResult, QualityResult } from "./operations";
import { createWorkerBridge, type WorkerPort } from "./workerBridge";

const imageWorker = createWorkerBridge({
  createWorker: () =>
    new Worker(new URL("../../worker/imageWorker.ts", import.meta.url), { name: "image-worker" }) as unknown as WorkerPort,
  matToDataURL,
});

export const { initImageWorker, sendWorkerRequest } = imageWorker;

async function workerFirst<T>(name: string, inWorker: () => Promise<T>, onPage: () => T): Promise<T> {
  try {
    await initImageWorker();
    return await inWorker();
  } catch (error) {
    console.warn(`Web Worker ${name} failed, falling back to sync version:`, error);
    return onPage();
  }
}

// Analysis and assessment send the image as JPEG at quality 0.9.
export const analyzeImageInWorker = (mat: Mat): Promise<AnalysisResult> =>
  workerFirst("analyze", () => sendWorkerRequest("analyze", { src: matToDataURL(mat) }), () => analyzeImage(mat));

export const assessImageQualityInWorker = (mat: Mat): Promise<QualityResult> =>
  workerFirst("assess", () => sendWorkerRequest("assess", { src: matToDataURL(mat) }), () => assessImageQuality(mat));
