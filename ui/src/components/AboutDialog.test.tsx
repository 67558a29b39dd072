// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installBridge } from "../test/bridge";
import { AboutDialog, MAKER_URL } from "./AboutDialog";

let opened: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  opened = vi.spyOn(window, "open").mockImplementation(() => null);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const clickLink = () => fireEvent.click(screen.getByRole("button", { name: MAKER_URL }));

describe("AboutDialog", () => {
  it("takes the focus on its cross and closes on Escape", () => {
    const onClose = vi.fn();
    render(<AboutDialog isOpen onClose={onClose} />);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("lists the features and closes by its cross, not by a click beside it", () => {
    const onClose = vi.fn();
    render(<AboutDialog isOpen onClose={onClose} />);
    expect(screen.getByAltText("Logo")).toBeTruthy();
    // The features as the operator reads them, one item after another.
    const features = screen.getAllByRole("listitem").map((item) => item.textContent);
    expect(features.join(" / ")).toBe(
      "Professional photo printing / Advanced image processing / Multiple paper sizes support / Real-time preview / Color management / Batch printing",
    );
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (() => void) | null, boolean]>([
    ["hands the link to the desktop's browser", () => null, false],
    [
      "falls back to the web view when the command fails",
      () => {
        throw "URL must start with http:// or https://";
      },
      true,
    ],
    ["opens it in the web view without the shell", null, true],
  ])("%s", async (_, answer, inWebView) => {
    const bridge = answer ? installBridge({ open_external_url: answer }) : null;
    render(<AboutDialog isOpen onClose={() => {}} />);
    clickLink();
    await vi.waitFor(() => expect(opened.mock.calls.length + (bridge?.calls("open_external_url").length ?? 0)).toBeGreaterThan(0));
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (bridge) expect(bridge.calls("open_external_url")).toEqual([{ url: MAKER_URL }]);
    expect(opened.mock.calls).toEqual(inWebView ? [[MAKER_URL, "_blank", "noopener,noreferrer"]] : []);
  });
});
