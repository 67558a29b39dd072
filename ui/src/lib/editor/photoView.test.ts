import { describe, expect, it } from "vitest";

import { testCrop, testEdits } from "../../test/edits";
import { frameOfMm } from "../../test/frames";
import { testPrintSettings } from "../../test/printSettings";
import type { Framing } from "../preview/framing";
import type { CropRect, LibraryPhoto, MatBoard } from "../types";
import { photoView } from "./photoView";

const cream: MatBoard = { name: "Cream", color: "#f5f5dc", thickness_mm: 1.5, available_widths: [0.5, 1, 2] };
const eightByTen = frameOfMm(203.2, 254);
const framing = (matWidth: number, matBoard: MatBoard | null = cream, frameSize = eightByTen): Framing => ({ frameSize, matBoard, matWidth });
const photo = (width: number | null, height: number | null, cropRect?: CropRect): LibraryPhoto =>
  ({ id: "p1", name: "p1.jpg", dataUrl: "", width, height, operationState: testEdits({ cropRect }) }) as LibraryPhoto;

describe("the photo as shown and printed", () => {
  it.each([
    { name: "a portrait photo hangs upright in the portrait frame", photo: photo(800, 1200), framing: framing(1), turned: false, printed: [152.4, 203.2] },
    { name: "a landscape photo turns it, and the printed photo with it", photo: photo(1200, 800), framing: framing(1), turned: true, printed: [203.2, 152.4] },
    { name: "a square photo turns nothing", photo: photo(1000, 1000), framing: framing(1), turned: false, printed: [152.4, 203.2] },
    { name: "a landscape crop turns it whatever the photo's shape", photo: photo(800, 1200, testCrop({ rotated: true })), framing: framing(1), turned: true, printed: [203.2, 152.4] },
    { name: "a portrait crop keeps it upright whatever the photo's shape", photo: photo(1200, 800, testCrop({ rotated: false })), framing: framing(1), turned: false, printed: [152.4, 203.2] },
    { name: "a photo of no known shape keeps it upright", photo: photo(null, null), framing: framing(1), turned: false, printed: [152.4, 203.2] },
    { name: "no photo: the frame less the mat", photo: null, framing: framing(1), turned: false, printed: [152.4, 203.2] },
    { name: "a width without a board counts nothing", photo: photo(800, 1200), framing: framing(1, null), turned: false, printed: [203.2, 254] },
    { name: "a width that is not a number counts nothing", photo: photo(800, 1200), framing: framing(Number.NaN), turned: false, printed: [203.2, 254] },
    { name: "a mat wider than half the frame leaves 1 mm", photo: photo(800, 1200), framing: framing(5, cream, frameOfMm(101.6, 152.4)), turned: false, printed: [1, 1] },
  ])("$name", ({ photo, framing, turned, printed }) => {
    const view = photoView(photo, framing, testPrintSettings());
    expect(view.turned).toBe(turned);
    expect([view.printedMm.width, view.printedMm.height].map((side) => side.toFixed(6))).toEqual(printed.map((side) => side.toFixed(6)));
    expect([view.printSettings.photo_width_mm, view.printSettings.photo_height_mm]).toEqual([view.printedMm.width, view.printedMm.height]);
  });

  it("prints with the photo's adjustments, and keeps the settings' own size within a tenth of a millimetre", () => {
    const adjusted = { ...photo(800, 1200), operationState: testEdits({ adjustments: { brightness: 20, contrast: -10, saturation: 5 } }) };
    const near = testPrintSettings({ photo_width_mm: 152.45, photo_height_mm: 203.15 });
    const view = photoView(adjusted, framing(1), near);
    expect(view.printSettings).toMatchObject({ brightness: 20, contrast: -10, saturation: 5, photo_width_mm: 152.45, photo_height_mm: 203.15 });
    // Nothing to change: the very settings, so nothing downstream redraws or stores again.
    const unedited = photoView(photo(800, 1200), framing(1), near);
    expect(unedited.printSettings).toBe(near);
  });

  it("names the picture the edits make, so equal views draw alike", () => {
    const cropped = photo(1200, 800, testCrop({ width: 0.5 }));
    expect(photoView(cropped, framing(1), testPrintSettings()).editsKey).toBe(photoView({ ...cropped, dataUrl: "data:image/jpeg;base64,X" }, framing(2), testPrintSettings()).editsKey);
    expect(photoView(cropped, framing(1), testPrintSettings()).editsKey).not.toBe(photoView(photo(1200, 800), framing(1), testPrintSettings()).editsKey);
  });
});
