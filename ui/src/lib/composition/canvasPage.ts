// The printed page drawn straight on an offscreen canvas (the image worker's). Only the photo
// lives in the image library's memory (1 GiB at most); the page itself is the canvas, so much
// larger pages can be composed than if the page were a matrix too.

import { imageDataOf, type OpenCV } from "../imaging/opencv";
import type { PageFactory } from "./composePage";

// The photo goes over in strips of about this many bytes, so the conversion to the canvas's RGBA
// never needs a second copy of the whole photo.
const STRIP_BYTES = 16 * 1024 * 1024;

// Frees a canvas's pixels at once instead of waiting for the collector.
export function releaseOffscreenCanvas(canvas: OffscreenCanvas): void {
  canvas.width = 0;
  canvas.height = 0;
}

export function canvasPage(cv: OpenCV): PageFactory<OffscreenCanvas> {
  return ({ width, height }) => {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    if (!context) {
      releaseOffscreenCanvas(canvas);
      throw new Error("Failed to get canvas context");
    }
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    return {
      putPhoto(photo, from, at) {
        const rows = Math.max(1, Math.floor(STRIP_BYTES / (from.width * 4)));
        const strip = new cv.Mat();
        try {
          for (let y = 0; y < from.height; y += rows) {
            const stripRows = Math.min(rows, from.height - y);
            const view = photo.roi(new cv.Rect(from.x, from.y + y, from.width, stripRows));
            try {
              cv.cvtColor(view, strip, cv.COLOR_RGB2RGBA);
            } finally {
              view.delete();
            }
            context.putImageData(imageDataOf(strip), at.x, at.y + y);
          }
        } finally {
          strip.delete();
        }
      },
      // Whole-pixel rectangles are drawn exactly, without smoothing at their edges.
      fillRect(rect, [red, green, blue]) {
        context.fillStyle = `rgb(${red}, ${green}, ${blue})`;
        context.fillRect(rect.x, rect.y, rect.width, rect.height);
      },
      finish: () => canvas,
      discard: () => releaseOffscreenCanvas(canvas),
    };
  };
}
