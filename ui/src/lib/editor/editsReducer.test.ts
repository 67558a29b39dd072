import { describe, expect, it } from "vitest";

import { libraryPhotoFromRecord } from "../library/photoIntake";
import { freshOperationState, type LibraryPhoto, type OperationState } from "../types";
import { photoRecord } from "../../test/photos";
import { testPrintSettings } from "../../test/printSettings";
import { editsReducer, photoAdjustments, printSettingsWith, type EditsAction, type SelectedPhoto } from "./editsReducer";

const crop = { x: 0.1, y: 0.2, width: 0.5, height: 0.4, rotate: 90, rotated: true };
const decided = { gain: 1.2, offset: 8, saturationFactor: null, sharpen: true, denoise: false, normaliseFrom: null };
const edited: OperationState = { adjustments: { brightness: 10, contrast: -5, saturation: 20 }, rotation: 0, autoEnhance: true, enhancement: decided, cropRect: crop };

const photo = (id = "p1", extra: Partial<LibraryPhoto> = {}): LibraryPhoto => ({ ...libraryPhotoFromRecord(photoRecord(id)), dataUrl: "data:image/jpeg;base64,SHOWN", ...extra });
// A photo with no operation state of its own, as an older record may come.
const bare = { ...photo(), operationState: undefined } as unknown as LibraryPhoto;

describe("editsReducer", () => {
  it.each<[string, SelectedPhoto, EditsAction, SelectedPhoto]>([
    ["selecting replaces the photo", photo("p1"), { type: "select", photo: photo("p2") }, photo("p2")],
    ["the selected photo deleted deselects it", photo("p1"), { type: "deleted", photoId: "p1" }, null],
    ["another photo deleted keeps the selection", photo("p1"), { type: "deleted", photoId: "p2" }, photo("p1")],
    [
      "adjustments replace the earlier ones and keep the other edits",
      photo("p1", { operationState: edited }),
      { type: "adjust", adjustments: { brightness: -30, contrast: 0, saturation: 5 } },
      photo("p1", { operationState: { ...edited, adjustments: { brightness: -30, contrast: 0, saturation: 5 } } }),
    ],
    [
      "adjustments of a photo without an operation state start from a fresh one",
      bare,
      { type: "adjust", adjustments: { brightness: 7, contrast: 0, saturation: 0 } },
      { ...bare, operationState: { ...freshOperationState(), adjustments: { brightness: 7, contrast: 0, saturation: 0 } } },
    ],
    [
      "a crop shows its image and keeps its rectangle",
      photo("p1", { operationState: edited }),
      { type: "crop", image: "data:image/jpeg;base64,CROP", cropRect: { ...crop, width: 0.3 } },
      photo("p1", { dataUrl: "data:image/jpeg;base64,CROP", operationState: { ...edited, cropRect: { ...crop, width: 0.3 } } }),
    ],
    ["a crop result that is no image changes nothing", photo("p1"), { type: "crop", image: "blob:nope", cropRect: crop }, photo("p1")],
    [
      "the enhancement is kept with what it decided, beside the adjustments",
      photo("p1", { operationState: { ...edited, autoEnhance: false, enhancement: undefined } }),
      { type: "enhance", enabled: true, enhancement: decided },
      photo("p1", { operationState: edited }),
    ],
    [
      "Restore drops the enhancement and its decisions",
      photo("p1", { operationState: edited }),
      { type: "enhance", enabled: false },
      photo("p1", { operationState: { adjustments: edited.adjustments, rotation: 0, autoEnhance: false, cropRect: crop } }),
    ],
    [
      "a reset drops every edit and shows the image read again",
      photo("p1", { operationState: edited, dataUrl: "data:image/jpeg;base64,CROP" }),
      { type: "reset", photoId: "p1", dataUrl: "data:image/jpeg;base64,THUMB" },
      photo("p1", { dataUrl: "data:image/jpeg;base64,THUMB" }),
    ],
    [
      "a reset that ends after another photo was chosen leaves that photo",
      photo("p2", { operationState: edited }),
      { type: "reset", photoId: "p1", dataUrl: "data:image/jpeg;base64,THUMB" },
      photo("p2", { operationState: edited }),
    ],
    ["no edit reaches a photo that is not there", null, { type: "adjust", adjustments: edited.adjustments }, null],
    ["no crop reaches a photo that is not there", null, { type: "crop", image: "data:image/jpeg;base64,CROP", cropRect: crop }, null],
    ["no reset reaches a photo that is not there", null, { type: "reset", photoId: "p1", dataUrl: "" }, null],
  ])("%s", (_, before, action, after) => {
    const kept = structuredClone(before);
    expect(editsReducer(before, action)).toEqual(after);
    expect(before).toEqual(kept);
  });

  it("answers the same photo when nothing changes, so that nothing is drawn again", () => {
    const shown = photo("p1");
    expect(editsReducer(shown, { type: "deleted", photoId: "p2" })).toBe(shown);
    expect(editsReducer(shown, { type: "crop", image: "blob:nope", cropRect: crop })).toBe(shown);
  });
});

describe("the print settings' adjustments", () => {
  it.each<[string, SelectedPhoto, [number, number, number]]>([
    ["are the photo's", photo("p1", { operationState: edited }), [10, -5, 20]],
    ["are none for a photo without edits", photo("p1"), [0, 0, 0]],
    ["are none for a photo without an operation state", bare, [0, 0, 0]],
    ["are none without a photo", null, [0, 0, 0]],
    ["are held to the sliders", photo("p1", { operationState: { ...edited, adjustments: { brightness: 250, contrast: -101, saturation: 3.6 } } }), [100, -100, 4]],
  ])("%s", (_, selected, [brightness, contrast, saturation]) => {
    const settings = testPrintSettings({ brightness: 40, contrast: 40, saturation: 40 });
    expect(printSettingsWith(settings, photoAdjustments(selected))).toEqual({ ...settings, brightness, contrast, saturation });
  });

  it("leave the settings themselves when they already carry them", () => {
    const carried = testPrintSettings({ brightness: 10, contrast: -5, saturation: 20 });
    expect(printSettingsWith(carried, edited.adjustments)).toBe(carried);
  });
});
