// The largest page the web view can compose, and the largest fitted photo the image library can
// hold: both refused before any pixel is drawn, naming the page.
import type { PixelSize, Size } from "../geometry/units";
import type { Resolution } from "../geometry/print";
import { CANVAS_MAX_AREA, JPEG_MAX_SIDE } from "../imaging/webViewLimits";

// What the image library's memory (1 GiB, never given back) holds of the photo while it is fitted:
// the piece it is scaled from and the scaled photo beside it, three bytes a pixel each. Found by
// composing ever larger pages in the web view: 964 MB worked, 1,109 MB did not.
const FITTING_MAX_BYTES = 960_000_000;

const megapixels = (area: number) => `${(area / 1_000_000).toFixed(1)} megapixels`;
const LOWER = "Choose a lower resolution or a smaller paper size.";

function describePage(paper: Size<number>, resolution: Resolution): string {
  const dpi = resolution.x === resolution.y ? `${resolution.x} dpi` : `${resolution.x} x ${resolution.y} dpi`;
  return `${paper.width} x ${paper.height} mm at ${dpi}`;
}

// Refuses a page the web view cannot draw, naming its size and resolution.
export function checkPageSize(page: PixelSize, paper: Size<number>, resolution: Resolution): void {
  const area = page.width * page.height;
  if (area <= CANVAS_MAX_AREA && page.width <= JPEG_MAX_SIDE && page.height <= JPEG_MAX_SIDE) return;
  throw new Error(
    `The page is too large to compose: ${describePage(paper, resolution)} is ${page.width} x ${page.height} pixels ` +
      `(${megapixels(area)}); the web view draws at most ${megapixels(CANVAS_MAX_AREA)} and ${JPEG_MAX_SIDE} pixels a side. ${LOWER}`,
  );
}

// Refuses a fit whose scaled photo the image library cannot hold beside the piece it comes from.
export function checkFittedPhoto(piece: Size<number>, scaled: PixelSize, paper: Size<number>, resolution: Resolution): void {
  const bytes = 3 * (piece.width * piece.height + scaled.width * scaled.height);
  if (bytes <= FITTING_MAX_BYTES) return;
  throw new Error(
    `The photo is too large to compose: for ${describePage(paper, resolution)} it would be scaled to ` +
      `${scaled.width} x ${scaled.height} pixels (${megapixels(scaled.width * scaled.height)}), more than the Image Library can hold. ${LOWER}`,
  );
}
