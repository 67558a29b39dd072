import { beforeEach, describe, expect, it, vi } from "vitest";

import { testPrintSettings } from "../../test/printSettings";

const loader = vi.hoisted(() => ({
  ensureImageLibrary: vi.fn<() => Promise<void>>(),
  isOpenCVReady: vi.fn(() => true),
  getImageLibrary: vi.fn(),
}));
vi.mock("../imaging/imageLibraryLoader", () => loader);

const { replayOperationsForPrint } = await import("./replayOperationsForPrint");

const settings = testPrintSettings();
const SOURCE = "data:image/jpeg;base64,/9j/4AAQ";

beforeEach(() => {
  loader.ensureImageLibrary.mockReset();
  loader.isOpenCVReady.mockReturnValue(true);
});

// Each of these used to answer the unprocessed source, which then printed stretched to the paper.
describe("a composition that cannot be made fails", () => {
  it("when the image library cannot be loaded", async () => {
    loader.ensureImageLibrary.mockRejectedValue(new Error("Image Library loading timeout"));
    await expect(replayOperationsForPrint(SOURCE, null, settings, null)).rejects.toThrow(
      "The Image Library could not be loaded, so the page cannot be composed: Image Library loading timeout",
    );
  });

  it("when the library loaded but is not usable", async () => {
    loader.ensureImageLibrary.mockResolvedValue();
    loader.isOpenCVReady.mockReturnValue(false);
    await expect(replayOperationsForPrint(SOURCE, null, settings, null)).rejects.toThrow("The Image Library is not ready");
  });

  it.each([
    { name: "a negative paper size", values: { paper_width_mm: -215.9 }, error: "Invalid paper size dimensions" },
    { name: "a page beyond the web view", values: { dpi: 2400 }, error: "The page is too large to compose: 215.9 x 279.4 mm at 2400 dpi" },
  ])("before any work, for $name", async ({ values, error }) => {
    await expect(replayOperationsForPrint(SOURCE, null, { ...settings, ...values }, null)).rejects.toThrow(error);
    expect(loader.ensureImageLibrary).not.toHaveBeenCalled();
  });

  it("for a source that is not an image data URL", async () => {
    loader.ensureImageLibrary.mockResolvedValue();
    await expect(replayOperationsForPrint("/photos/a.jpg", null, settings, null)).rejects.toThrow("The photo to print is not an image data URL");
  });
});
