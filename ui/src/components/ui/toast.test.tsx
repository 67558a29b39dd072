// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ToastProvider, useToast, type ToastApi } from "./toast";

let api: ToastApi;
function Grab() {
  api = useToast();
  return null;
}

const titles = () => screen.queryAllByText(/^Toast /).map((node) => node.textContent);
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
});
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  it("stack in the order shown and each goes 2,300 ms after it appeared", () => {
    act(() => api.showSuccess("Toast 1", "first"));
    advance(400);
    act(() => api.showError("Toast 2"));
    advance(400);
    act(() => api.showWarning("Toast 3", "third"));
    expect(titles()).toEqual(["Toast 1", "Toast 2", "Toast 3"]);
    expect(screen.getByText("first")).toBeTruthy();

    advance(1499); // t = 2,299 after the first
    expect(titles()).toEqual(["Toast 1", "Toast 2", "Toast 3"]);
    advance(1);
    expect(titles()).toEqual(["Toast 2", "Toast 3"]);
    advance(400);
    expect(titles()).toEqual(["Toast 3"]);
    advance(400);
    expect(titles()).toEqual([]);
    expect(document.querySelector(".fixed")).toBeNull();
  });

  it("move in after 10 ms and start leaving at 2,000 ms", () => {
    act(() => api.showInfo("Toast info"));
    const box = () => screen.getByText("Toast info").closest("[data-toast-type]")!;
    expect(box().getAttribute("data-toast-type")).toBe("info");
    expect(box().className).toContain("opacity-0");
    advance(10);
    expect(box().className).toContain("opacity-100");
    advance(1990);
    expect(box().className).toContain("opacity-0");
  });

  it("leave at once by their cross, removed 300 ms later", () => {
    act(() => api.showToast({ type: "error", title: "Toast x", message: "why" }));
    advance(100);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    advance(299);
    expect(titles()).toEqual(["Toast x"]);
    advance(1);
    expect(titles()).toEqual([]);
  });
});

describe("a toast over the canvas's toolbar", () => {
  const column = () => document.querySelector<HTMLElement>("[data-toast-type]")!.parentElement!;
  it.each([
    ["over the toast", 150, 40, true],
    ["beside it", 500, 40, false],
    ["below it", 150, 120, false],
  ])("with the pointer %s is seen through: %s", (_, clientX, clientY, through) => {
    act(() => api.showInfo("Toast 1", "over the toolbar"));
    const notice = document.querySelector<HTMLElement>("[data-toast-type]")!;
    vi.spyOn(notice, "getBoundingClientRect").mockReturnValue({ left: 100, right: 400, top: 16, bottom: 90, width: 300, height: 74, x: 100, y: 16, toJSON: () => ({}) });
    fireEvent.mouseMove(document, { clientX, clientY });
    expect(column().dataset.toastsSeeThrough === "true").toBe(through);
  });
});

it("useToast outside a provider fails", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => render(<Grab />)).toThrow("useToast must be used within a ToastProvider");
});
