// @vitest-environment jsdom
// Loading the editor's image: once per photo, tried again after 1, 2 and 3 seconds, and never again
// for an image that is damaged. The image library is absent here (its drawing is tested in Node and
// in the real web view).
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { PreviewAnswer } from "../../lib/editor/previewLoader";
import { freshOperationState, type LibraryPhoto } from "../../lib/types";
import { testPrintSettings } from "../../test/printSettings";

const loader = vi.hoisted(() => ({ answers: [] as PreviewAnswer[], calls: 0 }));
vi.mock("../../lib/editor/previewLoader", () => ({
  loadPreviewImage: async () => {
    loader.calls += 1;
    return loader.answers[Math.min(loader.calls, loader.answers.length) - 1];
  },
}));
const library = vi.hoisted(() => ({ ready: false }));
vi.mock("../../lib/imaging/imageLibraryLoader", () => ({
  ensureImageLibrary: () => (library.ready ? Promise.resolve() : Promise.reject(new Error("Image Library loading timeout"))),
  isOpenCVReady: () => library.ready,
  getImageLibrary: () => {
    throw new Error("Image Library is not loaded");
  },
}));
vi.mock("../../lib/imaging/imageOps", () => ({
  loadImageElement: async (url: string) => ({ src: url, naturalWidth: 10, naturalHeight: 10 }),
  imageToMat: () => {
    throw new Error("no library");
  },
  matToDataURL: () => "",
}));

const { useImageProcessing } = await import("./useImageProcessing");

const settings = { frameSize: null, matBoard: null, matWidth: 0 };
const failed = (error: string): PreviewAnswer => ({ success: false, imageUrl: "", error, settings });
const found = (imageUrl: string): PreviewAnswer => ({ success: true, imageUrl, settings });
const photo = (id = "p1"): LibraryPhoto => ({ id, name: `${id}.jpg`, dataUrl: "", thumbnail_path: "/t.jpg", operationState: freshOperationState() }) as LibraryPhoto;

function renderEditor(selected: LibraryPhoto) {
  const onError = vi.fn();
  const hook = renderHook(({ chosen }) => useImageProcessing(chosen, vi.fn(), testPrintSettings(), null, onError), {
    initialProps: { chosen: selected },
  });
  return { ...hook, onError };
}

beforeEach(() => {
  vi.useFakeTimers();
  loader.calls = 0;
  library.ready = false;
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("loading the photo's image", () => {
  it("is tried again after 1, 2 and 3 seconds, then the operator is told", async () => {
    loader.answers = [failed("No valid image data available")];
    const { result, onError } = renderEditor(photo());
    await act(async () => {});
    expect(loader.calls).toBe(1);
    for (const [wait, calls] of [[999, 1], [1, 2], [1999, 2], [1, 3], [2999, 3], [1, 4]]) {
      await act(() => vi.advanceTimersByTimeAsync(wait));
      expect(loader.calls).toBe(calls);
    }
    expect(onError).toHaveBeenCalledWith("No valid image data available");
    expect(result.current).toMatchObject({ error: "No valid image data available", isProcessing: false });
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(loader.calls).toBe(4);
  });

  it.each(["Thumbnail file is corrupted, missing, or in an unsupported format", "Image data is corrupted or in an unsupported format"])(
    "%s ends at once",
    async (text) => {
      loader.answers = [failed(text)];
      const { onError } = renderEditor(photo());
      await act(() => vi.advanceTimersByTimeAsync(10_000));
      expect(loader.calls).toBe(1);
      expect(onError).toHaveBeenCalledExactlyOnceWith(text);
    },
  );

  it("a later success keeps the image, once per photo id", async () => {
    loader.answers = [failed("No valid image data available"), found("data:image/jpeg;base64,AAAA")];
    const { result, rerender, onError } = renderEditor(photo());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(result.current).toMatchObject({ originalImageUrl: "data:image/jpeg;base64,AAAA", processedImageUrl: "data:image/jpeg;base64,AAAA", isProcessing: false, error: null });
    rerender({ chosen: { ...photo(), dataUrl: "data:image/jpeg;base64,BBBB" } });
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(loader.calls).toBe(2);
    rerender({ chosen: photo("p2") });
    await act(async () => {});
    expect(loader.calls).toBe(3);
    expect(onError).not.toHaveBeenCalled();
  });

  it("without the image library, Auto Enhance refuses and the adjustments are still recorded", async () => {
    loader.answers = [found("data:image/jpeg;base64,AAAA")];
    const onAdjust = vi.fn();
    const { result } = renderHook(() => useImageProcessing(photo(), onAdjust, testPrintSettings(), null, vi.fn()));
    await act(async () => {});
    await act(() => result.current.autoEnhance());
    expect(result.current.error).toBe("Image Library is not ready. Please wait for initialization to complete.");
    act(() => result.current.applyAdjustments({ brightness: 10, contrast: 0, saturation: 0 }));
    expect(onAdjust).toHaveBeenCalledExactlyOnceWith({ brightness: 10, contrast: 0, saturation: 0 });
    expect(result.current.isImageLibraryReady).toBe(false);
  });

  it("with the image library ready and the photo's image failed, the adjustments are recorded", async () => {
    library.ready = true;
    loader.answers = [failed("Image data is corrupted or in an unsupported format")];
    const onAdjust = vi.fn();
    const { result } = renderHook(() => useImageProcessing(photo(), onAdjust, testPrintSettings(), null, vi.fn()));
    await act(async () => {});
    expect(result.current).toMatchObject({ isImageLibraryReady: true, error: "Image data is corrupted or in an unsupported format" });
    act(() => result.current.applyAdjustments({ brightness: -20, contrast: 150, saturation: 0 }));
    expect(onAdjust).toHaveBeenCalledExactlyOnceWith({ brightness: -20, contrast: 100, saturation: 0 });
    expect(result.current.currentAdjustments).toEqual({ brightness: -20, contrast: 100, saturation: 0 });
  });
});
