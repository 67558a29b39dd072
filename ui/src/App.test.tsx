// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installBridge } from "./test/bridge";

// jsdom cannot run the image library; the splash only needs its answer.
const imageLibrary = vi.hoisted(() => ({ load: () => Promise.resolve() }));
vi.mock("./lib/imaging/imageLibraryLoader", () => ({
  loadImageLibrary: () => imageLibrary.load(),
  ensureImageLibrary: () => imageLibrary.load(),
  isOpenCVReady: () => false,
}));

// A fresh page: the start-up flags live in their module for as long as the page does.
async function freshApp() {
  vi.resetModules();
  return (await import("./App")).App;
}

const settle = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("App start-up", () => {
  it("asks for the debug report, then opens the database, once per page however often it is drawn", async () => {
    const bridge = installBridge();
    const App = await freshApp();
    const first = render(<App />);
    const second = render(<App />);
    await settle();
    first.unmount();
    render(<App />);
    await settle();
    second.unmount();

    const order = bridge.invoke.mock.calls.map(([name]) => name).filter((name) => name === "get_debug_info" || name === "init_photo_database");
    expect(order).toEqual(["get_debug_info", "init_photo_database"]);
    expect(console.log).toHaveBeenCalledWith("App: Debug info:\nApp Data Dir: /tmp/velmora\nOS: linux\n");
    expect(console.log).toHaveBeenCalledWith("App: Photo database initialized successfully");
    expect(console.log).toHaveBeenCalledWith("App: Database initialization in progress, waiting...");
    expect(console.log).toHaveBeenCalledWith("App: Database already initialized, skipping...");
  });

  it("shows the main page 1,500 ms after both loads are ready", async () => {
    installBridge();
    const App = await freshApp();
    render(<App />);
    await settle();
    expect(screen.getByText("Database Ready")).toBeTruthy();
    expect(screen.getByText("Photo Library Ready")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(screen.queryByRole("navigation")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    for (const label of ["Library", "Preview", "Print", "About"]) expect(screen.getByTitle(label)).toBeTruthy();
    expect(document.querySelector("[data-splash]")).toBeNull();
  });

  it("goes on to the main page after a database that cannot be opened, and never asks again", async () => {
    const bridge = installBridge({
      get_debug_info: () => {
        throw "no report";
      },
      init_photo_database: () => {
        throw "Failed to find writable app data directory. Last error: ";
      },
    });
    const App = await freshApp();
    const view = render(<App />);
    await settle();
    expect(screen.getByText("Database Error")).toBeTruthy();
    expect(console.warn).toHaveBeenCalledWith("App: Failed to get debug info:", "no report");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByTitle("Library")).toBeTruthy();

    view.unmount();
    render(<App />);
    await settle();
    expect(screen.getByText("Database Error")).toBeTruthy();
    expect(bridge.calls("init_photo_database")).toHaveLength(1);
    expect(console.log).toHaveBeenCalledWith("App: Database initialization in progress, waiting...");
  });

  it("cancels the page's context menu and text selection while it is shown", async () => {
    installBridge();
    const App = await freshApp();
    const view = render(<App />);
    const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    const select = new Event("selectstart", { bubbles: true, cancelable: true });
    screen.getByText("Version 1.1.0").dispatchEvent(menu);
    screen.getByText("Version 1.1.0").dispatchEvent(select);
    expect([menu.defaultPrevented, select.defaultPrevented]).toEqual([true, true]);
    view.unmount();
    const later = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });
});
