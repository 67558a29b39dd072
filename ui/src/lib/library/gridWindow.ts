// Which rows of the library's grid are drawn: those in the scrolled view and a few around it, so
// that a library of thousands of photos costs only a screen of cards.
export const OVERSCAN_ROWS = 3;

export interface GridWindow {
  first: number;
  // One past the last row drawn.
  end: number;
}

// `top` is where the grid starts within the scrolled content; a row height of 0 (nothing laid out
// yet) draws every row.
export function visibleRows(scrollTop: number, viewHeight: number, top: number, rowHeight: number, rows: number, overscan = OVERSCAN_ROWS): GridWindow {
  if (!(rowHeight > 0) || !(viewHeight > 0)) return { first: 0, end: rows };
  const first = Math.floor((scrollTop - top) / rowHeight) - overscan;
  const end = Math.ceil((scrollTop + viewHeight - top) / rowHeight) + overscan;
  return { first: Math.min(rows, Math.max(0, first)), end: Math.min(rows, Math.max(0, end)) };
}
