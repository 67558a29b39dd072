// @vitest-environment jsdom
// The adjustments dialog without the image library (as in a web view that could not load it): the
// values it opens at, the values it answers, and the photo's own image as its preview. The preview
// drawn from the working copy is checked in the real web view by the end-to-end tests.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { freshOperationState, type Adjustments, type LibraryPhoto } from "../../lib/types";
import { testPrintSettings } from "../../test/printSettings";
import { AdjustmentsModal } from "./AdjustmentsModal";

vi.mock("../../lib/editor/previewLoader", () => ({
  loadPreviewImage: async ({ photo }: { photo: LibraryPhoto }) => ({ success: true, imageUrl: photo.dataUrl, settings: {} }),
}));

const THUMB = "data:image/jpeg;base64,THUMB";
const photoWith = (adjustments: Partial<Adjustments>): LibraryPhoto =>
  ({ id: "p1", name: "p1.jpg", dataUrl: THUMB, operationState: { ...freshOperationState(), adjustments }, file_path: "/p1.jpg" }) as LibraryPhoto;

async function open(adjustments: Partial<Adjustments>) {
  const onApply = vi.fn();
  const onClose = vi.fn();
  render(
    <AdjustmentsModal
      photo={photoWith(adjustments)}
      isOpen
      onClose={onClose}
      onApply={onApply}
      printSettings={testPrintSettings()}
      framing={null}
    />,
  );
  await act(async () => {});
  return { onApply, onClose };
}

const slider = (name: string) => document.querySelector(`input[name=${name}]`) as HTMLInputElement;
const shown = () => ["brightness", "contrast", "saturation"].map((name) => Number(slider(name).value));

beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe("the adjustments dialog", () => {
  it.each<[string, Partial<Adjustments>, number[]]>([
    ["the photo's own values", { brightness: 20, contrast: -10, saturation: 5 }, [20, -10, 5]],
    ["stored values beyond the sliders are held to them", { brightness: 250, contrast: -101, saturation: 3.6 }, [100, -100, 4]],
    ["a stored value that is no number counts as none", { brightness: Number.NaN, contrast: "7" as unknown as number, saturation: 1 }, [0, 0, 1]],
  ])("opens at %s", async (_, stored, expected) => {
    await open(stored);
    expect(shown()).toEqual(expected);
  });

  it("changing the contrast alone keeps the brightness and saturation set before", async () => {
    const { onApply, onClose } = await open({ brightness: 20, contrast: 0, saturation: -15 });
    fireEvent.change(slider("contrast"), { target: { value: "30" } });
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    expect(onApply).toHaveBeenCalledWith({ brightness: 20, contrast: 30, saturation: -15 });
    expect(onClose).toHaveBeenCalled();
  });

  it("without the image library previews the photo's own image; Reset goes to 0; closing applies nothing", async () => {
    const { onApply, onClose } = await open({ brightness: 20 });
    expect((screen.getByAltText("Adjusted photo") as HTMLImageElement).src).toBe(THUMB);
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(shown()).toEqual([0, 0, 0]);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalled();
    expect(onApply).not.toHaveBeenCalled();
  });
});
