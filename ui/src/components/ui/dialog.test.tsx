// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader } from "./dialog";
import { Select } from "./select";

// jsdom lays nothing out: the box is 400 x 300, centred in the 1024 x 768 window until placed.
const BOX = { width: 400, height: 300 };
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const box = this.closest<HTMLElement>("[data-dialog-content]");
    if (!box) return DOMRect.fromRect();
    const left = box.style.left ? parseFloat(box.style.left) : (1024 - BOX.width) / 2;
    const top = box.style.top ? parseFloat(box.style.top) : (768 - BOX.height) / 2;
    if (this === box) return DOMRect.fromRect({ x: left, y: top, ...BOX });
    if (this.getAttribute("aria-label") === "Close") return DOMRect.fromRect({ x: left + BOX.width - 48, y: top + 16, width: 32, height: 32 });
    return DOMRect.fromRect({ x: left, y: top, width: BOX.width, height: 40 });
  });
});

function Harness({ onClose = () => {}, initialPosition }: { onClose?: () => void; initialPosition?: { left: number; top: number } }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent onClose={onClose} initialPosition={initialPosition}>
          <DialogHeader>
            <h2>Manage frames</h2>
            <button>header action</button>
          </DialogHeader>
          <DialogBody>
            <button>body action</button>
            <p>body text</p>
          </DialogBody>
          <DialogFooter>
            <button>Save</button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}

const box = () => document.querySelector<HTMLElement>("[data-dialog-content]")!;
const placed = () => ({ left: box().style.left, top: box().style.top });

describe("dialog dragging", () => {
  it("follows the pointer by its header, may leave the window while dragged, and comes to rest inside it", () => {
    render(<Harness />);
    fireEvent.mouseDown(screen.getByText("Manage frames"), { button: 0, clientX: 362, clientY: 254 });
    expect(document.documentElement.style.cursor).toBe("grabbing");
    expect(document.documentElement.style.userSelect).toBe("none");

    fireEvent.mouseMove(document, { clientX: 1300, clientY: 900 });
    expect(placed()).toEqual({ left: "1250px", top: "880px" });
    expect(box().style.transition).toBe("none");

    fireEvent.mouseUp(document, { clientX: 1300, clientY: 900 });
    expect(placed()).toEqual({ left: `${1024 - 400}px`, top: `${768 - 300}px` });
    expect(box().style.transition).toContain("0.2s");
    expect(document.documentElement.style.cursor).toBe("");
    expect(document.documentElement.style.userSelect).toBe("");

    fireEvent.mouseDown(screen.getByText("Manage frames"), { button: 0, clientX: 700, clientY: 500 });
    fireEvent.mouseMove(document, { clientX: -200, clientY: -100 });
    fireEvent.mouseUp(document);
    expect(placed()).toEqual({ left: "0px", top: "0px" });
  });

  it.each([
    ["a header button", "header action", true],
    ["body text inside the top strip", "body text", true],
    ["a body button inside the top strip", "body action", false],
    ["the footer, below the strip", "Save", false],
  ])("a press on %s starts a drag: %s", (_, text, drags) => {
    render(<Harness />);
    // The strip is the box's top 64 px; the footer press lies well below it.
    const clientY = text === "Save" ? 234 + 280 : 234 + 40;
    fireEvent.mouseDown(screen.getByText(text), { button: 0, clientX: 400, clientY });
    fireEvent.mouseMove(document, { clientX: 420, clientY: clientY + 30 });
    fireEvent.mouseUp(document);
    expect(placed().left !== "").toBe(drags);
  });

  it("never starts on the close button, which closes", () => {
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    const close = screen.getByRole("button", { name: "Close" });
    fireEvent.mouseDown(close, { button: 0, clientX: 700, clientY: 260 });
    fireEvent.mouseMove(document, { clientX: 100, clientY: 100 });
    fireEvent.mouseUp(document);
    fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(placed()).toEqual({ left: "", top: "" });
  });
});

describe("Dialog", () => {
  it("closes on Escape and on a click outside the box, and reopens at its initial position", () => {
    render(<Harness initialPosition={{ left: 30, top: 40 }} />);
    expect(placed()).toEqual({ left: "30px", top: "40px" });
    fireEvent.click(screen.getByText("body text"));
    expect(box()).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(document.querySelector("[data-dialog-content]")).toBeNull();

    fireEvent.click(screen.getByText("reopen"));
    fireEvent.mouseDown(screen.getByText("Manage frames"), { button: 0, clientX: 50, clientY: 50 });
    fireEvent.mouseMove(document, { clientX: 300, clientY: 300 });
    fireEvent.mouseUp(document);
    expect(placed()).toEqual({ left: "280px", top: "290px" });
    fireEvent.click(document.querySelector("[data-dialog-overlay]")!);
    expect(document.querySelector("[data-dialog-content]")).toBeNull();

    fireEvent.click(screen.getByText("reopen"));
    expect(placed()).toEqual({ left: "30px", top: "40px" });
  });
});

describe("Escape in a dialog", () => {
  it("closes an open list inside it first, then the dialog", () => {
    function WithSelect() {
      const [open, setOpen] = useState(true);
      return (
        <Dialog open={open} onOpenChange={setOpen}>
          <DialogContent>
            <Select aria-label="Paper" options={[{ value: "a4", label: "A4" }]} value="a4" onChange={() => {}} />
          </DialogContent>
        </Dialog>
      );
    }
    render(<WithSelect />);
    fireEvent.click(screen.getByRole("button", { name: "Paper" }));
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(box()).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(document.querySelector("[data-dialog-content]")).toBeNull();
  });
});
