// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { Select, type SelectOption } from "./select";

const OPTIONS: SelectOption[] = [
  { value: "a4", label: "A4", description: "210 × 297 mm" },
  { value: "letter", label: "Letter", disabled: true },
  { value: "4x6", label: '4×6"' },
];

function setUp(value?: string) {
  const onChange = vi.fn();
  render(
    <>
      <Select options={OPTIONS} value={value} onChange={onChange} aria-label="Paper" />
      <p>elsewhere</p>
    </>,
  );
  const button = screen.getByRole("button", { name: "Paper" });
  return { onChange, button };
}

const key = (name: string) => fireEvent.keyDown(document, { key: name });
const highlighted = () => document.querySelector("[data-highlighted]")?.textContent ?? null;

describe("Select", () => {
  it("shows the chosen option or the placeholder, and marks itself for assistive technology", () => {
    const { button } = setUp("a4");
    expect(button.textContent).toContain("A4");
    expect(button.textContent).toContain("210 × 297 mm");
    expect(button.getAttribute("aria-haspopup")).toBe("listbox");
    expect(button.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    const options = screen.getAllByRole("option");
    expect(options.map((option) => option.getAttribute("aria-selected"))).toEqual(["true", "false", "false"]);
    expect(screen.getByRole("listbox").parentElement).toBe(document.body);
  });

  it("shows the placeholder when nothing is chosen", () => {
    render(<Select options={OPTIONS} value="" onChange={() => {}} />);
    expect(screen.getByRole("button").textContent).toBe("Select an option");
  });

  it.each<[string, string[], string | null]>([
    ["Down from no highlight goes to the first", ["ArrowDown"], "A4210 × 297 mm"],
    ["Up from the first wraps to the last", ["ArrowDown", "ArrowUp"], '4×6"'],
    ["Down from the last wraps to the first", ["ArrowUp", "ArrowDown"], "A4210 × 297 mm"],
    ["Up from no highlight goes to the last", ["ArrowUp"], '4×6"'],
    ["a disabled option can be highlighted", ["ArrowDown", "ArrowDown"], "Letter"],
  ])("%s", (_, keys, expected) => {
    const { button } = setUp();
    fireEvent.click(button);
    keys.forEach(key);
    expect(highlighted()).toBe(expected);
  });

  it("Enter chooses the highlighted option and closes; on a disabled one it does nothing", () => {
    const { button, onChange } = setUp();
    fireEvent.click(button);
    key("ArrowDown");
    key("ArrowDown");
    key("Enter");
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.queryByRole("listbox")).not.toBeNull();
    key("ArrowDown");
    key("Enter");
    expect(onChange).toHaveBeenCalledWith("4x6");
    expect(screen.queryByRole("listbox")).toBeNull();

    fireEvent.click(button);
    expect(highlighted()).toBeNull();
  });

  it.each([
    ["Escape", () => key("Escape")],
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("elsewhere"))],
    ["a second click on the button", () => fireEvent.click(screen.getByRole("button", { name: "Paper" }))],
  ])("%s closes the list without choosing", (_, act) => {
    const { button, onChange } = setUp("a4");
    fireEvent.click(button);
    act();
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });

  it("a press on an enabled option chooses it; on a disabled one nothing", () => {
    const { button, onChange } = setUp();
    fireEvent.click(button);
    fireEvent.mouseDown(screen.getByText("Letter"), { button: 0 });
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.mouseEnter(screen.getByText('4×6"').closest("[role=option]")!);
    expect(highlighted()).toBe('4×6"');
    fireEvent.mouseDown(screen.getByText('4×6"'), { button: 0 });
    expect(onChange).toHaveBeenCalledWith("4x6");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("a disabled select does not open", () => {
    render(<Select options={OPTIONS} value="" onChange={() => {}} disabled />);
    fireEvent.click(screen.getByRole("button"));
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
