// What the web view's canvas can hold, measured in WebKitGTK: beyond an area of 268,435,456 pixels
// (16384 x 16384) a canvas still gives a context, but drawing does nothing, reading answers blank
// pixels and export answers "data:," with only a console warning; JPEG export stops at 65,535
// pixels a side.
export const CANVAS_MAX_AREA = 268_435_456;
export const JPEG_MAX_SIDE = 65_535;
