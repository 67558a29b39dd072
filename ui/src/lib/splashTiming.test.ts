import { describe, expect, it } from "vitest";

import { splashEndsAfter, type StartupStatus } from "./splashTiming";

const waiting: StartupStatus = { isImageLibraryReady: false, imageLibraryError: null, isDatabaseReady: false, databaseError: null };

describe("splashEndsAfter", () => {
  it.each<[string, Partial<StartupStatus>, number | null]>([
    ["nothing loaded yet", {}, null],
    ["only the database ready", { isDatabaseReady: true }, null],
    ["only the image library ready", { isImageLibraryReady: true }, null],
    ["both ready", { isDatabaseReady: true, isImageLibraryReady: true }, 1500],
    ["database failed, image library still loading", { databaseError: "locked" }, 5000],
    ["database failed, image library ready", { databaseError: "locked", isImageLibraryReady: true }, 5000],
    ["image library failed, database ready", { imageLibraryError: "timeout", isDatabaseReady: true }, 5000],
    ["both failed", { imageLibraryError: "timeout", databaseError: "locked" }, 5000],
  ])("%s", (_, change, expected) => {
    expect(splashEndsAfter({ ...waiting, ...change })).toBe(expected);
  });
});
