import { beforeAll, describe, expect, it, vi } from "vitest";

import { testCrop, testEdits } from "../../test/edits";
import { loadOpenCV, rgbaMat } from "../../test/opencv";
import { matSource, measureEnhancement, replayEdits } from "../composition/composePage";
import type { OpenCV } from "../imaging/opencv";
import { rawImageOfMat } from "../imaging/workerProtocol";
import { serveEditorRequest } from "./editorRequests";

let cv: OpenCV;
beforeAll(async () => {
  ({ cv } = await loadOpenCV());
  vi.spyOn(console, "log").mockImplementation(() => {});
});

describe("the editor's work in the image worker", () => {
  const edits = testEdits({ cropRect: testCrop({ x: 0.1, y: 0.2, width: 0.7, height: 0.6, rotate: 9 }), autoEnhance: true, adjustments: { brightness: -10, contrast: 20, saturation: 30 } });

  it("replays the edits and measures the enhancement as the page would, from the pixels sent", () => {
    const base = rgbaMat(cv, 120, 90, (x, y) => [(x * 9) % 256, (y * 7) % 256, (x * y) % 256, 255]);
    try {
      const src = rawImageOfMat(cv, base);
      const expected = replayEdits(cv, matSource(cv, base), edits);
      try {
        expect(serveEditorRequest(cv, { type: "replay", id: "r", data: { src, edits } })).toEqual({ type: "success", data: rawImageOfMat(cv, expected), id: "r" });
      } finally {
        expected.delete();
      }
      expect(serveEditorRequest(cv, { type: "measure", id: "m", data: { src, edits } })).toEqual({
        type: "success",
        data: measureEnhancement(cv, matSource(cv, base), edits),
        id: "m",
      });
    } finally {
      base.delete();
    }
  });

  it.each([
    ["no library", undefined, { width: 2, height: 2, data: new Uint8ClampedArray(16) }, "Image Library is not loaded in worker"],
    ["pixels that do not make the image", "cv", { width: 3, height: 2, data: new Uint8ClampedArray(16) }, "The request carries no image"],
  ])("%s answers an error", (_, library, src, error) => {
    expect(serveEditorRequest(library ? cv : undefined, { type: "replay", id: "x", data: { src, edits } })).toEqual({ type: "error", error, id: "x" });
  });
});
