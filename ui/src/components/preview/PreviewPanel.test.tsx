// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { FrameSize, FrameSizeRecord, MatBoard, MatBoardRecord } from "../../lib/types";
import { installBridge, type Handlers } from "../../test/bridge";
import { PreviewPanel } from "./PreviewPanel";

const frameRecord = (id: string, name: string, is_custom = true): FrameSizeRecord => ({
  id,
  name,
  width_inches: 12,
  height_inches: 16,
  width_mm: 304.8,
  height_mm: 406.4,
  description: "Own frame",
  created_at: "2024-01-01T00:00:00Z",
  is_custom,
});
const boardRecord = (id: string, name: string, available_widths: number[]): MatBoardRecord => ({
  id,
  name,
  color: "#123456",
  thickness_mm: 2,
  available_widths,
  created_at: "2024-01-01T00:00:00Z",
  is_custom: true,
});

const eight: FrameSize = { name: '8×10"', width_inches: 8, height_inches: 10, width_mm: 203.2, height_mm: 254, description: "Large portrait" };
const white: MatBoard = { name: "White", color: "#ffffff", thickness_mm: 1.5, available_widths: [0.375, 0.5, 0.75, 1, 1.25, 1.5, 2] };

const frameChoice = vi.fn();
const matChoice = vi.fn();

async function showPanel(board: MatBoard | null, width: number, handlers: Handlers = {}) {
  installBridge({
    get_all_frame_sizes: () => [frameRecord("f1", '5×7"'), frameRecord("f2", '12×16"')],
    get_all_mat_boards: () => [boardRecord("m1", "Own", [0.5, 3])],
    ...handlers,
  });
  const view = render(
    <PreviewPanel framing={{ frameSize: eight, matBoard: board, matWidth: width }} onFrameSizeChange={frameChoice} onMatBoardChange={matChoice} />,
  );
  await act(async () => {});
  return view;
}

const tiles = (grid: string, attribute: string) => [...document.querySelectorAll<HTMLElement>(`[${grid}] [${attribute}]`)].map((tile) => tile.getAttribute(attribute));

beforeEach(() => {
  frameChoice.mockReset();
  matChoice.mockReset();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("the frame grid", () => {
  it("offers the built-ins, then the catalogue's own sizes that do not take a built-in's name", async () => {
    await showPanel(white, 1);
    expect(tiles("data-frame-grid", "data-frame-tile")).toEqual(['4×6"', '5×7"', '8×10"', '8.5×11"', '11×14"', '16×20"', '12×16"']);
    const chosen = document.querySelector('[data-frame-tile="8×10\\""]')!;
    expect(chosen.getAttribute("aria-pressed")).toBe("true");
    expect(chosen.getAttribute("title")).toBe("Large portrait (203.2×254mm)");
    fireEvent.click(document.querySelector('[data-frame-tile="12×16\\""]')!);
    expect(frameChoice).toHaveBeenCalledWith({ name: '12×16"', width_inches: 12, height_inches: 16, width_mm: 304.8, height_mm: 406.4, description: "Own frame" });
  });

  it("a catalogue that cannot be read leaves the built-ins", async () => {
    await showPanel(white, 1, { get_all_frame_sizes: () => Promise.reject("Database error: locked"), get_all_mat_boards: () => Promise.reject("Database error: locked") });
    expect(tiles("data-frame-grid", "data-frame-tile")).toHaveLength(6);
    expect(tiles("data-mat-grid", "data-mat-tile")).toEqual(["None", "White", "Cream", "Black", "Gray", "Beige", "Navy"]);
    expect(console.error).toHaveBeenCalledWith("Failed to load frame sizes:", "Database error: locked");
  });
});

describe("the mat grid", () => {
  const clickBoard = (name: string) => fireEvent.click(document.querySelector(`[data-mat-tile="${name}"]`)!);

  it.each<[string, MatBoard | null, number, string, [string | null, number | null] | null]>([
    ["Navy after White keeps 1.25", white, 1.25, "Navy", ["Navy", 1.25]],
    ["a board without the width takes its first", white, 1.25, "Own", ["Own", 0.5]],
    ["the chosen board again changes nothing", white, 1.25, "White", null],
    ["None gives no board and no width", white, 1.25, "None", [null, null]],
  ])("%s", async (_, board, width, clicked, expected) => {
    await showPanel(board, width);
    clickBoard(clicked);
    if (expected === null) expect(matChoice).not.toHaveBeenCalled();
    else expect([matChoice.mock.calls[0][0]?.name ?? null, matChoice.mock.calls[0][1]]).toEqual(expected);
  });

  it("offers the chosen board's widths as fractions, the chosen one marked", async () => {
    await showPanel(white, 1.25);
    const widths = within(document.querySelector<HTMLElement>("[data-mat-widths]")!).getAllByRole("button");
    expect(widths.map((button) => button.textContent)).toEqual(['3/8"', '1/2"', '3/4"', '1"', '1 1/4"', '1 1/2"', '2"']);
    expect(widths[4].getAttribute("aria-pressed")).toBe("true");
    expect(widths[4].getAttribute("title")).toBe('1 1/4" mat width');
    fireEvent.click(widths[6]);
    expect(matChoice).toHaveBeenCalledWith(white, 2);
  });

  it("without a board the widths are shown disabled", async () => {
    await showPanel(null, 0);
    expect(document.querySelector('[data-mat-tile="None"]')!.getAttribute("aria-pressed")).toBe("true");
    const widths = within(document.querySelector<HTMLElement>("[data-mat-widths]")!).getAllByRole("button");
    expect(widths).toHaveLength(7);
    expect(widths.every((button) => (button as HTMLButtonElement).disabled && button.title === "Select a Mat Board first")).toBe(true);
  });
});

describe("the managers", () => {
  it("a frame size created in the manager reaches the grid when the panel is shown again", async () => {
    const records = [frameRecord("f2", '12×16"')];
    const handlers: Handlers = {
      get_all_frame_sizes: () => [...records],
      create_frame_size: ({ request }) => {
        const { name } = request as { name: string };
        records.push(frameRecord("f3", name));
        return records.at(-1);
      },
    };
    const view = await showPanel(white, 1, handlers);
    await act(async () => void fireEvent.click(screen.getByTitle("Manage Frame Sizes")));
    const dialog = screen.getByRole("dialog", { name: "Frame Size Manager" });
    fireEvent.click(within(dialog).getByText("Add New Frame Size"));
    fireEvent.change(within(dialog).getByPlaceholderText('e.g., 12×16"'), { target: { value: '20×24"' } });
    fireEvent.change(within(dialog).getByPlaceholderText("12.0"), { target: { value: "20" } });
    fireEvent.change(within(dialog).getByPlaceholderText("16.0"), { target: { value: "24" } });
    await act(async () => void fireEvent.click(within(dialog).getByText("Save")));
    expect(within(dialog).getByText('20×24"')).toBeTruthy();
    expect(tiles("data-frame-grid", "data-frame-tile")).not.toContain('20×24"');

    view.unmount();
    await showPanel(white, 1, handlers);
    expect(tiles("data-frame-grid", "data-frame-tile")).toContain('20×24"');
  });
});
