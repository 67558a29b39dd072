// @vitest-environment jsdom
// The left panel's cue that more of it lies below its bottom edge, whose scrollbar stays hidden
// until the pointer is over it.
import { act, fireEvent, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { LeftPanel } from "./LeftPanel";

// jsdom lays nothing out: the panel's heights are set as the web view would measure them.
function measured(column: HTMLElement, { scrollTop, clientHeight, scrollHeight }: { scrollTop: number; clientHeight: number; scrollHeight: number }) {
  Object.defineProperty(column, "clientHeight", { configurable: true, value: clientHeight });
  Object.defineProperty(column, "scrollHeight", { configurable: true, value: scrollHeight });
  column.scrollTop = scrollTop;
}

describe("the cue below the left panel", () => {
  it.each([
    ["content taller than the panel, at its top", 0, 960, 1100, true],
    ["content taller than the panel, scrolled to its end", 140, 960, 1100, false],
    ["content taller than the panel, two pixels short of its end", 138, 960, 1100, true],
    ["content taller than the panel, within a pixel of its end", 139.5, 960, 1100, false],
    ["content that fits", 0, 960, 960, false],
  ])("with %s, it is shown: %s", (_, scrollTop, clientHeight, scrollHeight, shown) => {
    render(
      <LeftPanel tab="preview">
        <div>Mat Width</div>
      </LeftPanel>,
    );
    const column = document.querySelector<HTMLElement>("[data-left-panel]")!;
    measured(column, { scrollTop, clientHeight, scrollHeight });
    act(() => void fireEvent.scroll(column));
    expect(document.querySelector("[data-more-below]") !== null).toBe(shown);
  });
});
