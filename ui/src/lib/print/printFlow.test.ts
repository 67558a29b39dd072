// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

import { DEFAULT_FRAME_SIZE, DEFAULT_PRINT_SETTINGS } from "../settingsStorage";
import { installBridge, type Handlers } from "../../test/bridge";
import { freshOperationState, type LibraryPhoto } from "../types";
import { heldMessage, printPhoto } from "./printFlow";
import type { PrintStoredPhoto } from "./printWorker";

const photo = (extra: Partial<LibraryPhoto> = {}): LibraryPhoto => ({
  id: "p1",
  name: "p1.png",
  dataUrl: "data:image/jpeg;base64,THUMB",
  originalDataUrl: "",
  thumbnailDataUrl: "",
  operationState: { ...freshOperationState(), adjustments: { brightness: 10, contrast: 0, saturation: 0 } },
  file_size: 1,
  upload_time: "",
  last_selected_time: null,
  print_count: 0,
  last_print_time: null,
  print_score: null,
  width: 1,
  height: 1,
  format: "png",
  file_path: "/photos/p1.png",
  thumbnail_path: "/photos/p1_thumb.jpg",
  ...extra,
});

const settings = { ...DEFAULT_PRINT_SETTINGS, printer_name: "Studio" };
const printed = vi.fn<PrintStoredPhoto>(async () => null);

function station(handlers: Handlers = {}) {
  return installBridge({ record_print_operation: () => null, ...handlers });
}

beforeEach(() => {
  printed.mockReset();
  printed.mockResolvedValue(null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("printPhoto", () => {
  it("prints the stored photo with its edits and the frame's marks, and records the print", async () => {
    const bridge = station();
    expect(await printPhoto(photo(), settings, DEFAULT_FRAME_SIZE, printed)).toEqual({ printed: true });
    expect(printed).toHaveBeenCalledWith("p1", photo().operationState, settings, { width_mm: 203.2, height_mm: 254 });
    expect(bridge.calls("record_print_operation")).toEqual([{ request: { photo_id: "p1" } }]);
  });

  it.each<[string, Partial<LibraryPhoto>, Error | null, string]>([
    ["a photo held only in memory", { file_path: "" }, null, "Photo file path is not available"],
    ["a stored file that is gone", {}, new Error("The photo's file cannot be read: No such file or directory"), "The photo's file cannot be read: No such file or directory"],
    ["a photo that cannot be decoded", {}, new Error("The photo cannot be read: Not a known file format"), "The photo cannot be read: Not a known file format"],
    ["a queue that refuses the job", {}, new Error("Printing failed: Failed to start print document"), "Printing failed: Failed to start print document"],
  ])("%s fails the print and records nothing", async (_, extra, failure, error) => {
    const bridge = station();
    if (failure) printed.mockRejectedValue(failure);
    expect(await printPhoto(photo(extra), settings, DEFAULT_FRAME_SIZE, printed)).toEqual({ printed: false, error });
    expect(bridge.calls("record_print_operation")).toEqual([]);
  });

  it("a print that cannot be recorded still counts as printed", async () => {
    station({ record_print_operation: () => Promise.reject("Database error: locked") });
    expect(await printPhoto(photo(), settings, DEFAULT_FRAME_SIZE, printed)).toEqual({ printed: true });
    expect(console.warn).toHaveBeenCalledWith("Failed to record print operation:", "Database error: locked");
  });
  const listed = (status: string, status_message = "") => () => [
    { name: "Studio", status, is_default: false, driver_name: "", port_name: "", location: "", comment: "", status_message },
  ];

  it.each<[string, Handlers, string]>([
    ["with the print system's words", { get_printers_cross_platform: listed("Not Available", "closed for the test") }, "Studio is not accepting jobs: closed for the test"],
    ["without them", { get_printers_cross_platform: listed("Not Available") }, "Studio is not accepting jobs: Not Available"],
  ])("a printer that takes no jobs fails the print before anything is read or composed, %s", async (_, handlers, error) => {
    const bridge = station(handlers);
    expect(await printPhoto(photo(), settings, DEFAULT_FRAME_SIZE, printed)).toEqual({ printed: false, error });
    expect(printed).not.toHaveBeenCalled();
    expect(bridge.calls("record_print_operation")).toEqual([]);
  });

  it.each<[string, Handlers]>([
    ["a paused printer", { get_printers_cross_platform: listed("Paused", "paused for the test") }],
    ["a printer in error", { get_printers_cross_platform: listed("Error") }],
    ["a printer the list does not hold", { get_printers_cross_platform: () => [] }],
    ["a list that cannot be read", { get_printers_cross_platform: () => Promise.reject("Failed to get printer buffer size") }],
  ])("%s leaves the print to the print command", async (_, handlers) => {
    station(handlers);
    expect(await printPhoto(photo(), settings, DEFAULT_FRAME_SIZE, printed)).toEqual({ printed: true });
    expect(printed).toHaveBeenCalledTimes(1);
  });

  // A held job waits on a stopped printer and may never print; one on its way has gone.
  it.each<[string, unknown, object, boolean]>([
    ["held on a paused printer", { held: true, reason: "paused for the test" }, { printed: true, held: "paused for the test" }, false],
    ["on its way", null, { printed: true }, true],
    ["with an answer it does not know", "unexpected", { printed: true }, true],
    ["not held", { held: false }, { printed: true }, true],
  ])("a print %s says so and is recorded only once it has gone", async (_, answer, outcome, recorded) => {
    const bridge = station();
    printed.mockResolvedValue(answer as null);
    expect(await printPhoto(photo(), settings, DEFAULT_FRAME_SIZE, printed)).toEqual(outcome);
    expect(bridge.calls("record_print_operation")).toEqual(recorded ? [{ request: { photo_id: "p1" } }] : []);
  });

  it("tells of a held print with the printer and its reason", () => {
    expect(heldMessage("PausedSink", "paused for the tests")).toBe(
      "Print job sent, but PausedSink is paused (paused for the tests): the job waits until the printer is resumed.",
    );
  });
});
