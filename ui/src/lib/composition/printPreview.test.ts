import { describe, expect, it, vi } from "vitest";

import type { PrintSettings } from "../types";
import { buildPrintPreviewFrame } from "../geometry/print";
import { loadPrintPreview } from "./printPreview";

const paper = (width: number, height: number) => ({ paper_width_mm: width, paper_height_mm: height }) as PrintSettings;

describe("buildPrintPreviewFrame", () => {
  it("makes a frame of the paper's size, in millimetres and inches", () => {
    expect(buildPrintPreviewFrame(paper(215.9, 279.4))).toEqual({
      name: "Print Preview",
      width_inches: 8.5,
      height_inches: 11,
      width_mm: 215.9,
      height_mm: 279.4,
      description: "Print preview based on paper size",
    });
  });
});

describe("loadPrintPreview", () => {
  vi.spyOn(console, "log").mockImplementation(() => {});

  it.each([
    [paper(152.4, 101.6), null],
    [paper(0, 101.6), "Paper size not set in print settings"],
    [{ paper_width_mm: 100 } as PrintSettings, "Paper size not set in print settings"],
    [paper(-10, 100), "Invalid paper size dimensions"],
  ])("%o gives error %s, with the frame built all the same", async (settings, error) => {
    const answer = await loadPrintPreview({ printSettings: settings, selectedPhoto: null, viewport: null });
    expect(answer.frameSize.name).toBe("Print Preview");
    expect(answer.frameSize.width_mm).toBe(settings.paper_width_mm);
    if (error === null) expect(answer).toEqual({ success: true, frameSize: buildPrintPreviewFrame(settings) });
    else expect(answer).toMatchObject({ success: false, error });
  });

  it("answers an unexpected failure instead of throwing", async () => {
    const answer = await loadPrintPreview({ printSettings: null as unknown as PrintSettings, selectedPhoto: null, viewport: null });
    expect(answer.success).toBe(false);
    expect(answer).toHaveProperty("error", expect.stringMatching(/null/));
  });
});
