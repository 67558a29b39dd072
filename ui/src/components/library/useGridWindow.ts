// Follows the scrolling of the panel around the library grid and answers which rows to draw.
import { useCallback, useLayoutEffect, useRef, useState } from "react";

import { heldToRows, rowsInView, type GridWindow } from "../../lib/library/gridWindow";

const GRID_GAP_PX = 8;
const COLUMNS = 2;
// Drawn before the panel has been measured: more than a screen, far fewer than a large library.
const UNMEASURED_ROWS = 12;

// The nearest ancestor that scrolls the element, if any.
export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

// The rows in view and the rows' height, as last measured (no rows in view: every row is drawn).
interface Layout {
  inView: GridWindow | null;
  rowHeight: number;
}

const sameLayout = (a: Layout, b: Layout) =>
  a.rowHeight === b.rowHeight && a.inView?.first === b.inView?.first && a.inView?.end === b.inView?.end;

// The panel is measured when it scrolls or changes size, never when only the number of cards
// changes: a burst of cards (a phone's announcements) then costs no layout of the page each.
export function useGridWindow(cardCount: number) {
  const grid = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(cardCount / COLUMNS);
  const [layout, setLayout] = useState<Layout | null>(null);

  const measure = useCallback(() => {
    const element = grid.current;
    const scroller = element && scrollingAncestor(element);
    if (!element || !scroller) {
      setLayout((now) => (now && sameLayout(now, { inView: null, rowHeight: 0 }) ? now : { inView: null, rowHeight: 0 }));
      return;
    }
    // Square cards: a row is as high as a column is wide, plus the gap.
    const rowHeight = element.clientWidth > 0 ? (element.clientWidth - GRID_GAP_PX * (COLUMNS - 1)) / COLUMNS + GRID_GAP_PX : 0;
    const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const next = { inView: rowsInView(scroller.scrollTop, scroller.clientHeight, top, rowHeight), rowHeight };
    setLayout((now) => (now && sameLayout(now, next) ? now : next));
  }, []);

  useLayoutEffect(() => {
    measure();
    const element = grid.current;
    const scroller = element && scrollingAncestor(element);
    if (!element || !scroller) return;
    scroller.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    // The panel's size, and the grid's: its top moves when what lies above it changes.
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resized?.observe(scroller);
    resized?.observe(element);
    return () => {
      scroller.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
      resized?.disconnect();
    };
  }, [measure]);

  const rowHeight = layout?.rowHeight ?? 0;
  const drawn = heldToRows(layout?.inView ?? null, rows);
  // Without a layout to go by (nothing measured yet, or no size at all) a bounded first part, or all.
  const end = Math.min(rows, layout === null ? UNMEASURED_ROWS : rowHeight > 0 ? drawn.end : rows);
  return {
    grid,
    firstCard: drawn.first * COLUMNS,
    endCard: Math.min(cardCount, end * COLUMNS),
    // The space of the rows not drawn above and below the drawn ones.
    spaceAbove: drawn.first * rowHeight,
    spaceBelow: Math.max(0, (rows - end) * rowHeight),
  };
}
