// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installBridge } from "../test/bridge";
import { ErrorBoundary } from "./ErrorBoundary";

let broken = false;
function Fragile() {
  if (broken) throw new Error("The canvas could not be drawn");
  return <p>page drawn</p>;
}

beforeEach(() => {
  broken = true;
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("ErrorBoundary", () => {
  it("shows the error screen for an error while drawing, and Try again draws the page again", () => {
    render(
      <ErrorBoundary>
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("The canvas could not be drawn")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("ErrorBoundary caught an error:", expect.any(Error), expect.stringContaining("Fragile"));

    // The error repeats on the next drawing: the error screen again.
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("Something went wrong")).toBeTruthy();

    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("page drawn")).toBeTruthy();
  });

  it.each([
    [null, "An unexpected error occurred. Please try again."],
    [new Error(""), "An unexpected error occurred. Please try again."],
  ])("words a thrown %o as the general message", (thrown, text) => {
    function Throws(): never {
      throw thrown;
    }
    render(
      <ErrorBoundary>
        <Throws />
      </ErrorBoundary>,
    );
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("Exit closes the window, and asks the web view to when the command fails", async () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    const bridge = installBridge({ close_window: () => null });
    render(
      <ErrorBoundary>
        <Fragile />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Exit" }));
    await vi.waitFor(() => expect(bridge.calls("close_window")).toHaveLength(1));
    expect(close).not.toHaveBeenCalled();

    installBridge({
      close_window: () => {
        throw "window gone";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Exit" }));
    await vi.waitFor(() => expect(close).toHaveBeenCalledTimes(1));
    expect(console.error).toHaveBeenCalledWith("Failed to close application:", "window gone");
  });
});
