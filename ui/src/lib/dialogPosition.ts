// Where a dragged dialog box comes to rest: inside the window, its top-left corner first.

export interface Point {
  left: number;
  top: number;
}

interface Size {
  width: number;
  height: number;
}

// Clamps the box so that it lies inside the window; a box larger than the window keeps its
// left or top edge at 0.
export function clampToWindow(position: Point, box: Size, window: Size): Point {
  const clamp = (value: number, extent: number, room: number) => Math.min(Math.max(value, 0), Math.max(0, room - extent));
  return { left: clamp(position.left, box.width, window.width), top: clamp(position.top, box.height, window.height) };
}
