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
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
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
