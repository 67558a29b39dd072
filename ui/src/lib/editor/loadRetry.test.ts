import { describe, expect, it } from "vitest";

import { afterFailedLoad, type LoadFailure } from "./loadRetry";

describe("after a failed load", () => {
  it.each<[string, LoadFailure, number, ReturnType<typeof afterFailedLoad>]>([
    ["a damaged thumbnail ends at once", { kind: "answer", error: "Thumbnail file is corrupted, missing, or in an unsupported format" }, 0, {
      retry: false,
      error: "Thumbnail file is corrupted, missing, or in an unsupported format",
      message: "Thumbnail file is corrupted, missing, or in an unsupported format",
    }],
    ["undecodable data ends at once", { kind: "exception", message: "Image data is corrupted or in an unsupported format" }, 1, {
      retry: false,
      error: "Image data is corrupted or in an unsupported format",
      message: "Image data is corrupted or in an unsupported format",
    }],
    ["no image data is tried again", { kind: "answer", error: "No valid image data available" }, 0, { retry: true }],
    ["and again on the third failure", { kind: "answer", error: "No valid image data available" }, 2, { retry: true }],
    ["then it gives up with the answer's text", { kind: "answer", error: "No valid image data available" }, 3, {
      retry: false,
      error: "No valid image data available",
      message: "No valid image data available",
    }],
    ["an answer without a text", { kind: "answer", error: undefined }, 3, {
      retry: false,
      error: "Failed to load image after multiple attempts",
      message: "Failed to load image after multiple attempts. Please try selecting a different photo.",
    }],
    ["an exception with a message", { kind: "exception", message: "The image element failed" }, 3, {
      retry: false,
      error: "The image element failed",
      message: "Image loading failed after multiple attempts: The image element failed. Please try again.",
    }],
    ["an exception without one", { kind: "exception", message: undefined }, 3, {
      retry: false,
      error: "Unknown error occurred",
      message: "Image loading failed after multiple attempts due to unexpected issues. Please try again.",
    }],
  ])("%s", (_, failure, attempt, verdict) => {
    expect(afterFailedLoad(failure, attempt)).toEqual(verdict);
  });
});
