// Follows the scrolling of the panel around the library grid and answers which rows to draw.
import { useCallback, useLayoutEffect, useRef, useState } from "react";

import { visibleRows, type GridWindow } from "../../lib/library/gridWindow";

export const GRID_GAP_PX = 8;
const COLUMNS = 2;
// Drawn before the panel has been measured: more than a screen, far fewer than a large library.
const UNMEASURED_ROWS = 12;

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

export function useGridWindow(cardCount: number) {
  const grid = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(cardCount / COLUMNS);
  const [layout, setLayout] = useState<{ drawn: GridWindow; rowHeight: number } | null>(null);

  const measure = useCallback(() => {
    const element = grid.current;
    const scroller = element && scrollingAncestor(element);
    if (!element || !scroller) {
      setLayout({ drawn: { first: 0, end: rows }, rowHeight: 0 });
      return;
    }
    // Square cards: a row is as high as a column is wide, plus the gap.
    const rowHeight = element.clientWidth > 0 ? (element.clientWidth - GRID_GAP_PX * (COLUMNS - 1)) / COLUMNS + GRID_GAP_PX : 0;
    const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const drawn = visibleRows(scroller.scrollTop, scroller.clientHeight, top, rowHeight, rows);
    setLayout((now) =>
      now && now.rowHeight === rowHeight && now.drawn.first === drawn.first && now.drawn.end === drawn.end ? now : { drawn, rowHeight },
    );
  }, [rows]);

  useLayoutEffect(() => {
    measure();
    const element = grid.current;
    const scroller = element && scrollingAncestor(element);
    if (!scroller) return;
    scroller.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resized?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
      resized?.disconnect();
    };
  }, [measure]);

  const rowHeight = layout?.rowHeight ?? 0;
  const first = Math.min(layout?.drawn.first ?? 0, rows);
  // Without a layout to go by (nothing measured yet, or no size at all) a bounded first part, or all.
  const end = Math.min(rows, layout === null ? UNMEASURED_ROWS : rowHeight > 0 ? layout.drawn.end : rows);
  return {
    grid,
    firstCard: first * COLUMNS,
    endCard: Math.min(cardCount, end * COLUMNS),
    // The space of the rows not drawn above and below the drawn ones.
    spaceAbove: first * rowHeight,
    spaceBelow: Math.max(0, (rows - end) * rowHeight),
  };
}
