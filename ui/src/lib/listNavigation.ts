// Keyboard movement of the highlight through a drop-down list; -1 means no highlight.

export type Direction = "next" | "previous";

// Moves the highlight one place, wrapping around the list. From no highlight "next" goes to the
// first option and "previous" to the last.
export function moveHighlight(current: number, count: number, direction: Direction): number {
  if (count <= 0) return -1;
  if (current < 0 || current >= count) return direction === "next" ? 0 : count - 1;
  return direction === "next" ? (current + 1) % count : (current - 1 + count) % count;
}
