// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { FrameSizeRecord, MatBoardRecord } from "../../lib/types";
import { installBridge, type Handlers } from "../../test/bridge";
import { FrameSizeManager } from "./FrameSizeManager";
import { MatBoardManager } from "./MatBoardManager";

const frame: FrameSizeRecord = {
  id: "f1",
  name: '12×16"',
  width_inches: 12,
  height_inches: 16,
  width_mm: 304.8,
  height_mm: 406.4,
  description: "Big",
  created_at: "2024-01-01T00:00:00Z",
  is_custom: true,
};
const builtIn: FrameSizeRecord = { ...frame, id: "b1", name: '8×10"', is_custom: false };
const board: MatBoardRecord = { id: "m1", name: "Sage", color: "#9caf88", thickness_mm: 1.5, available_widths: [0.5, 1], created_at: "", is_custom: true };

// A manager with the button that opens it, as the Preview panel hosts it.
function Opened({ which }: { which: "frame" | "mat" }) {
  const [open, setOpen] = useState(true);
  const Manager = which === "frame" ? FrameSizeManager : MatBoardManager;
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open manager
      </button>
      <Manager isOpen={open} onClose={() => setOpen(false)} />
    </>
  );
}

async function showManager(which: "frame" | "mat", handlers: Handlers) {
  const bridge = installBridge({ get_all_frame_sizes: () => [builtIn, frame], get_all_mat_boards: () => [board], ...handlers });
  render(<Opened which={which} />);
  await act(async () => {});
  return bridge;
}

const dialog = () => screen.getByRole("dialog");
const type = (placeholder: string, value: string) => fireEvent.change(within(dialog()).getByPlaceholderText(placeholder), { target: { value } });
const press = (label: string) => act(async () => void fireEvent.click(within(dialog()).getByText(label)));

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

describe("the frame size manager", () => {
  it("lists only the operator's own sizes, with inches and millimetres", async () => {
    await showManager("frame", {});
    expect(within(dialog()).queryByText('8×10"')).toBeNull();
    const row = document.querySelector<HTMLElement>('[data-manager-row="f1"]')!;
    expect(row.textContent).toContain('12×16"Custom');
    expect(row.textContent).toContain('12" × 16" (304.8mm × 406.4mm)');
  });

  it.each([
    ["an incomplete form", "Mine", "0", "Please fill in all required fields with valid values"],
    ["the name of the Print tab's paper view", "Print Preview", "8", 'The name "Print Preview" is taken by the Print tab\'s view of the paper: give this frame size another name'],
  ])("refuses %s without calling anything", async (_, name, width, error) => {
    const bridge = await showManager("frame", {});
    await press("Add New Frame Size");
    type('e.g., 12×16"', name);
    type("16.0", "10");
    type("12.0", width);
    if (width === "0") expect((within(dialog()).getByPlaceholderText("12.0") as HTMLInputElement).value).toBe("");
    await press("Save");
    expect(within(dialog()).getByText(error)).toBeTruthy();
    expect(bridge.calls("create_frame_size")).toEqual([]);
  });

  it("a refused save shows the command's own text and keeps the form; closing and opening keeps it too", async () => {
    const bridge = await showManager("frame", { create_frame_size: () => Promise.reject("Failed to create frame size: UNIQUE constraint failed: frame_sizes.name") });
    await press("Add New Frame Size");
    type('e.g., 12×16"', '12×16"');
    type("12.0", "12");
    type("16.0", "16");
    await press("Save");
    expect(within(dialog()).getByText("Failed to create frame size: UNIQUE constraint failed: frame_sizes.name")).toBeTruthy();
    expect(bridge.calls("create_frame_size")).toEqual([{ request: { name: '12×16"', width_inches: 12, height_inches: 16, description: "" } }]);
    expect((within(dialog()).getByPlaceholderText("12.0") as HTMLInputElement).value).toBe("12");

    fireEvent.click(within(dialog()).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => void fireEvent.click(screen.getByText("open manager")));
    expect((within(dialog()).getByPlaceholderText('e.g., 12×16"') as HTMLInputElement).value).toBe('12×16"');
  });

  it("edits a row with its id and closes the form after the save", async () => {
    const bridge = await showManager("frame", { update_frame_size: ({ request }) => request });
    fireEvent.click(within(dialog()).getByTitle("Edit"));
    expect(within(dialog()).getByText("Edit Frame Size")).toBeTruthy();
    type("16.0", "18");
    await press("Save");
    expect(bridge.calls("update_frame_size")).toEqual([{ request: { id: "f1", name: '12×16"', width_inches: 12, height_inches: 18, description: "Big" } }]);
    expect(within(dialog()).queryByText("Edit Frame Size")).toBeNull();
    expect(within(dialog()).getByText("Add New Frame Size")).toBeTruthy();
  });

  it("deletes only after the question is answered yes", async () => {
    const bridge = await showManager("frame", { delete_frame_size: () => null });
    fireEvent.click(within(dialog()).getByTitle("Delete"));
    const question = screen.getByRole("alertdialog");
    expect(within(question).getByText("Are you sure you want to delete this frame size?")).toBeTruthy();
    expect(bridge.calls("delete_frame_size")).toEqual([]);
    await act(async () => void fireEvent.click(within(question).getByText("Cancel")));
    expect(bridge.calls("delete_frame_size")).toEqual([]);

    fireEvent.click(within(dialog()).getByTitle("Delete"));
    await act(async () => void fireEvent.click(within(screen.getByRole("alertdialog")).getByText("Delete")));
    expect(bridge.calls("delete_frame_size")).toEqual([{ id: "f1" }]);
  });
});

describe("Escape over a manager", () => {
  it("with the delete question open closes only the question; nothing is deleted, and the next Escape closes the manager", async () => {
    const bridge = await showManager("frame", { delete_frame_size: () => null });
    fireEvent.click(within(dialog()).getByTitle("Delete"));
    expect(document.activeElement?.textContent).toBe("Cancel");
    await act(async () => void fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(within(dialog()).getByText("Frame Size Manager")).toBeTruthy();
    expect(bridge.calls("delete_frame_size")).toEqual([]);

    await act(async () => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls("delete_frame_size")).toEqual([]);
  });
});

describe("the mat board manager", () => {
  it("lists a board's colour, thickness in inches and widths", async () => {
    await showManager("mat", {});
    const row = document.querySelector<HTMLElement>('[data-manager-row="m1"]')!;
    expect(row.textContent).toContain('Thickness: 0.059"');
    expect(row.textContent).toContain('Widths: 0.5", 1"');
    expect(row.querySelector('[title="#9caf88"]')).not.toBeNull();
  });

  it("sends the thickness in millimetres and the chosen widths", async () => {
    const bridge = await showManager("mat", { create_mat_board: ({ request }) => ({ ...board, ...(request as object), id: "m2" }) });
    await press("Add New Mat Board");
    type("e.g., Custom White", "Ivory");
    type("#ffffff", "#fffff0");
    type("Add width (inches)", "0.25");
    await press("Add");
    fireEvent.click(within(dialog()).getByLabelText('Remove 2"'));
    await press("Save");
    const [{ request }] = bridge.calls("create_mat_board") as [{ request: { thickness_mm: number; available_widths: number[]; color: string } }];
    expect(request.thickness_mm).toBeCloseTo(1.524, 9);
    expect(request.available_widths).toEqual([0.25, 0.375, 0.5, 0.75, 1, 1.25, 1.5]);
    expect(request.color).toBe("#fffff0");
  });

  it("without widths the form is refused", async () => {
    const bridge = await showManager("mat", {});
    await press("Add New Mat Board");
    type("e.g., Custom White", "Bare");
    for (const chip of within(dialog()).getAllByLabelText(/^Remove /)) fireEvent.click(chip);
    await press("Save");
    expect(within(dialog()).getByText("Please fill in all required fields")).toBeTruthy();
    expect(bridge.calls("create_mat_board")).toEqual([]);
  });

  it("a refused delete shows the command's text", async () => {
    await showManager("mat", { delete_mat_board: () => Promise.reject("Invalid operation: built-in mat boards cannot be deleted") });
    fireEvent.click(within(dialog()).getByTitle("Delete"));
    await act(async () => void fireEvent.click(within(screen.getByRole("alertdialog")).getByText("Delete")));
    expect(within(dialog()).getByText("Invalid operation: built-in mat boards cannot be deleted")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Failed to delete mat board:", "Invalid operation: built-in mat boards cannot be deleted");
  });
});
