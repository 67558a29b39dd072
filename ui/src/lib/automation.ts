// What the page offers a WebDriver session (the end-to-end tests and the benchmarks) to drive its
// image pipeline in the real web view: `window.__velmoraAutomation__`. The web view sets
// `navigator.webdriver` only while an automation session controls it (`velmora --automation`), so
// an operator's page never has it.

import { replayOperationsForPrint } from "./composition/replayOperationsForPrint";
import { ensureImageLibrary, isOpenCVReady } from "./imaging/imageLibraryLoader";
import { initImageWorker, sendWorkerRequest } from "./imaging/editorWorker";
import type { LibraryPhoto } from "./types";

// What the main page adds while it is shown: the selected photo with its edits as the page holds
// it (the library's own copy never has them).
interface PageAutomation {
  selectedPhoto(): LibraryPhoto | null;
}

interface AutomationSurface extends Partial<PageAutomation> {
  replayOperationsForPrint: typeof replayOperationsForPrint;
  ensureImageLibrary: typeof ensureImageLibrary;
  isOpenCVReady: typeof isOpenCVReady;
  initImageWorker: typeof initImageWorker;
  sendWorkerRequest: typeof sendWorkerRequest;
}

declare global {
  interface Window {
    __velmoraAutomation__?: AutomationSurface;
  }
}

export function exposeForAutomation(): void {
  if (!navigator.webdriver) return;
  window.__velmoraAutomation__ = { replayOperationsForPrint, ensureImageLibrary, isOpenCVReady, initImageWorker, sendWorkerRequest };
}

// Offers the main page's part while automation drives the page; answers how to withdraw it.
export function offerPageToAutomation(page: PageAutomation): () => void {
  const surface = window.__velmoraAutomation__;
  if (!surface) return () => {};
  Object.assign(surface, page);
  return () => {
    if (surface.selectedPhoto === page.selectedPhoto) delete surface.selectedPhoto;
  };
}
