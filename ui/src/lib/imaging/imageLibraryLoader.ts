// Loads the image library into the page once, as the page's global `cv`, and answers whether it
// is ready. The library is the web build of OpenCV, served as a built-in asset and run as a
// classic script.

import libraryScriptUrl from "@techstark/opencv-js/dist/opencv.js?url";

import type { LibraryHolder, OpenCV } from "./opencv";

const LIBRARY_LOAD_TIMEOUT_MS = 30_000;
const BACKGROUND_START_DELAY_MS = 100;
const LOAD_MEASURE = "image-library-load";

// Where the library lives once loaded: the page's global object.
export interface LibraryScope {
  cv?: unknown;
}

interface LoaderOptions {
  // Loads the library and settles once its runtime is ready.
  importLibrary: () => Promise<LibraryHolder>;
  scope: LibraryScope;
  timeoutMs?: number;
}

interface ImageLibraryLoader {
  loadImageLibrary(): Promise<void>;
  ensureImageLibrary(): Promise<void>;
  isOpenCVReady(): boolean;
  getImageLibrary(): OpenCV;
}

const functionNames = (library: object, filter: (name: string) => boolean, limit: number) =>
  Object.keys(library)
    .filter((name) => typeof (library as Record<string, unknown>)[name] === "function" && filter(name))
    .slice(0, limit);

export function createImageLibraryLoader({
  importLibrary,
  scope,
  timeoutMs = LIBRARY_LOAD_TIMEOUT_MS,
}: LoaderOptions): ImageLibraryLoader {
  let loaded = false;
  let attempt: Promise<void> | undefined;

  const hasCoreFunctions = (library: unknown): boolean => {
    const candidate = library as { imread?: unknown; Mat?: unknown } | undefined;
    return !!candidate && typeof candidate.imread === "function" && typeof candidate.Mat === "function";
  };

  async function loadingSteps(): Promise<void> {
    let library: unknown;
    try {
      library = (await importLibrary()).cv;
    } catch (error) {
      console.warn("Failed to import OpenCV directly, trying alternative method:", error);
      library = scope.cv;
      if (!library) throw new Error("Image Library not available through any method", { cause: error });
    }
    scope.cv = library;
    if (!hasCoreFunctions(library)) throw new Error("Image Library core functions are not available after initialization");
    loaded = true;
    console.log("Image Library initialized successfully");
  }

  function loadImageLibrary(): Promise<void> {
    if (loaded) return Promise.resolve();
    if (attempt) return attempt;
    const started = performance.now();
    attempt = new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("Image Library loading timeout")), timeoutMs);
      loadingSteps()
        .then(resolve, reject)
        .finally(() => clearTimeout(timer));
    });
    attempt.then(
      // Read by the benchmarks: how long the library took to be ready.
      () => performance.measure(LOAD_MEASURE, { start: started }),
      (error: unknown) => console.error("Failed to load Image Library:", error),
    );
    return attempt;
  }

  return {
    loadImageLibrary,
    // The loaded flag is tested before the kept attempt, so a load that ends after the time-out
    // still serves every later wait.
    ensureImageLibrary: () => (loaded ? Promise.resolve() : loadImageLibrary()),
    isOpenCVReady() {
      const ready = hasCoreFunctions(scope.cv);
      if (ready && !loaded) {
        loaded = true;
        console.log("Image Library ready state updated");
      }
      return ready;
    },
    getImageLibrary() {
      const library = scope.cv as Record<string, unknown> | undefined;
      if (!library) throw new Error("Image Library is not loaded");
      if (typeof library.imread !== "function") {
        console.error("Image Library imread function not available, available functions:", functionNames(library, () => true, 10));
        throw new Error("Image Library imread function is not available");
      }
      if (typeof library.Mat !== "function") {
        console.error("Image Library Mat constructor not available, available constructors:", functionNames(library, (name) => name.includes("Mat"), 5));
        throw new Error("Image Library Mat constructor is not available");
      }
      return library as unknown as OpenCV;
    },
  };
}

// ---- the page's library: a classic script element, then the runtime's ready call

interface RuntimeModule {
  Mat?: unknown;
  onRuntimeInitialized?: () => void;
}

// Loads a classic script that defines the global `cv` and waits until its runtime is ready.
function loadLibraryScript(url: string, scope: LibraryScope = globalThis as LibraryScope): Promise<LibraryHolder> {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = url;
    script.async = true;
    script.onerror = () => reject(new Error(`Failed to load the Image Library script ${url}`));
    script.onload = () => {
      const module = scope.cv as RuntimeModule | undefined;
      if (!module) {
        reject(new Error("The Image Library script did not define the library"));
        return;
      }
      const ready = () => resolve({ cv: module as OpenCV });
      if (typeof module.Mat === "function") ready();
      else {
        const previous = module.onRuntimeInitialized;
        module.onRuntimeInitialized = () => {
          previous?.();
          ready();
        };
      }
    };
    document.head.appendChild(script);
  });
}

const pageLoader = createImageLibraryLoader({
  importLibrary: () => loadLibraryScript(libraryScriptUrl),
  scope: globalThis as LibraryScope,
});

export const { loadImageLibrary, ensureImageLibrary, isOpenCVReady, getImageLibrary } = pageLoader;

// The page starts the library in the background shortly after its script starts, so that it is
// usually ready when the splash ends; a failure here is only logged (every waiter sees it).
export function startImageLibraryInBackground(): void {
  setTimeout(() => {
    loadImageLibrary().catch((error: unknown) => console.error("Image Library background initialization failed:", error));
  }, BACKGROUND_START_DELAY_MS);
}
