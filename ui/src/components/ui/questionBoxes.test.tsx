// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { ConfirmDialog } from "./ConfirmDialog";
import { ResetPhotoDialog } from "./ResetPhotoDialog";

describe("ConfirmDialog", () => {
  it("without a type draws the warning look with the default buttons", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<ConfirmDialog isOpen title="Remove Photo" message="Are you sure?" onConfirm={onConfirm} onCancel={onCancel} />);
    expect(screen.getByRole("alertdialog", { name: "Remove Photo" })).toBeTruthy();
    expect(document.querySelector("[data-look]")!.getAttribute("class")).toContain("text-yellow-500");
    expect(screen.getByRole("button", { name: "Confirm" }).className).toContain("bg-yellow-500");
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it("the backdrop, the cross and the cancel button all cancel", () => {
    const onCancel = vi.fn();
    render(<ConfirmDialog isOpen type="danger" title="T" message="M" cancelText="Keep" confirmText="Remove" onConfirm={() => {}} onCancel={onCancel} />);
    expect(screen.getByRole("button", { name: "Remove" }).className).toContain("bg-red-600");
    fireEvent.click(document.querySelector("[data-question-backdrop]")!);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(screen.getByRole("button", { name: "Keep" }));
    expect(onCancel).toHaveBeenCalledTimes(3);
  });

  it("draws nothing while closed", () => {
    render(<ConfirmDialog isOpen={false} title="T" message="M" onConfirm={() => {}} onCancel={() => {}} />);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

// Both boxes take the focus on the answer that changes nothing, give it back when they go, and
// are cancelled by Escape.
describe.each([
  ["ConfirmDialog", (open: boolean, onCancel: () => void) => <ConfirmDialog isOpen={open} title="T" message="M" onConfirm={() => {}} onCancel={onCancel} />],
  ["ResetPhotoDialog", (open: boolean, onCancel: () => void) => <ResetPhotoDialog isOpen={open} onConfirm={() => {}} onCancel={onCancel} />],
])("%s and the keyboard", (_, box) => {
  it("takes the focus, is cancelled by Escape, and gives the focus back", () => {
    const onCancel = vi.fn();
    const { rerender } = render(
      <>
        <button type="button">before</button>
        {box(false, onCancel)}
      </>,
    );
    screen.getByText("before").focus();
    rerender(
      <>
        <button type="button">before</button>
        {box(true, onCancel)}
      </>,
    );
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
    rerender(
      <>
        <button type="button">before</button>
        {box(false, onCancel)}
      </>,
    );
    expect(document.activeElement).toBe(screen.getByText("before"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("ResetPhotoDialog", () => {
  it("asks its fixed question", () => {
    const onConfirm = vi.fn();
    render(<ResetPhotoDialog isOpen onConfirm={onConfirm} onCancel={() => {}} />);
    expect(screen.getByRole("alertdialog", { name: "Reset Photo" })).toBeTruthy();
    expect(screen.getByText(/clear all adjustments, enhancements, and crop settings\.$/)).toBeTruthy();
    expect(screen.getByText("The photo will be reloaded from the original file. This action cannot be undone.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reset Photo" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});
