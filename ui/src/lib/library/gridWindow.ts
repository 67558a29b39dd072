// Which rows of the library's grid are drawn: those in the scrolled view and a few around it, so
// that a library of thousands of photos costs only a screen of cards.
const OVERSCAN_ROWS = 3;

export interface GridWindow {
  first: number;
  // One past the last row drawn.
  end: number;
}

// The rows that the scrolled view covers, with `overscan` more on each side, before they are held
// to the rows the grid has; null while nothing is laid out (a row height of 0), when every row is
// drawn. `top` is where the grid starts within the scrolled content.
export function rowsInView(scrollTop: number, viewHeight: number, top: number, rowHeight: number, overscan = OVERSCAN_ROWS): GridWindow | null {
  if (!(rowHeight > 0) || !(viewHeight > 0)) return null;
  return { first: Math.floor((scrollTop - top) / rowHeight) - overscan, end: Math.ceil((scrollTop + viewHeight - top) / rowHeight) + overscan };
}

// The rows in view held to a grid of `rows` rows.
export function heldToRows(inView: GridWindow | null, rows: number): GridWindow {
  if (!inView) return { first: 0, end: rows };
  return { first: Math.min(rows, Math.max(0, inView.first)), end: Math.min(rows, Math.max(0, inView.end)) };
}

export function visibleRows(scrollTop: number, viewHeight: number, top: number, rowHeight: number, rows: number, overscan = OVERSCAN_ROWS): GridWindow {
  return heldToRows(rowsInView(scrollTop, viewHeight, top, rowHeight, overscan), rows);
}
