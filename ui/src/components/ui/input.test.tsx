// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";

import { Input } from "./input";

function NumberField({ start, seen, ...bounds }: { start: string; seen: (text: string) => void; min?: string; max?: string; step?: string }) {
  const [value, setValue] = useState(start);
  return (
    <Input
      type="number"
      aria-label="Width"
      className="w-24"
      value={value}
      onChange={(event) => {
        seen(event.target.value);
        setValue(event.target.value);
      }}
      {...bounds}
    />
  );
}

describe("number Input", () => {
  it.each([
    ["an empty field below min ignores up", "", "Increase", []],
    ["at max up does nothing", "1000", "Increase", []],
    ["at max down gives 999", "1000", "Decrease", ["999"]],
    ["up twice from 998 stops at max", "998", "Increase Increase Increase", ["999", "1000"]],
  ])("%s", (_, start, presses, expected) => {
    const seen = vi.fn();
    render(<NumberField start={start} seen={seen} min="50" max="1000" />);
    for (const name of presses.split(" ")) fireEvent.click(screen.getByRole("button", { name }));
    expect(seen.mock.calls.map(([text]) => text)).toEqual(expected);
    expect((screen.getByLabelText("Width") as HTMLInputElement).value).toBe(expected.at(-1) ?? start);
  });

  it("steps by a fractional step without rounding, and gives the caller's size to the bordered group", () => {
    const seen = vi.fn();
    render(<NumberField start="0.2" seen={seen} step="0.1" />);
    fireEvent.click(screen.getByRole("button", { name: "Increase" }));
    expect(seen).toHaveBeenCalledWith("0.30000000000000004");
    const field = screen.getByLabelText("Width");
    expect(field.parentElement!.className).toContain("w-24");
    expect(field.className).not.toContain("w-24");
  });

  it("a disabled field disables its steppers; a value without onChange is read-only", () => {
    render(<Input type="number" value="5" disabled aria-label="Dpi" />);
    expect(screen.getAllByRole("button").every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    render(<Input value="fixed" aria-label="Path" />);
    expect((screen.getByLabelText("Path") as HTMLInputElement).readOnly).toBe(true);
  });
});
