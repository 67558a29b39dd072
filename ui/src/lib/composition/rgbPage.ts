// The printed page as the native side takes it, in the script's own memory outside the image
// library's (which holds at most 1 GiB and never gives it back): only what the page alone knows,
// the photo's area of the page as rows of 8-bit RGB, where that area lies, and the bars of the
// marks. The native side lays them on a white page of the page's size that it makes itself, so a
// page of white never crosses.
import { MARK_RGB, pagePx, type PixelRect } from "../geometry/units";
import type { PageFactory } from "./composePage";

export interface RgbPage {
  width: number;
  height: number;
  // Where the photo's rows lie on the page; `rgb` holds them, `area.width` x 3 bytes a row.
  area: PixelRect;
  rgb: Uint8Array<ArrayBuffer>;
  // The marks' bars, drawn in the mark colour over the photo, in this order.
  marks: PixelRect[];
}

// A page without a photo on it still has one white pixel to send.
const NO_PHOTO: PixelRect = { x: pagePx(0), y: pagePx(0), width: pagePx(1), height: pagePx(1) };

export function rgbPage(): PageFactory<RgbPage> {
  return ({ width, height }) => {
    let area: PixelRect | undefined;
    let rgb: Uint8Array<ArrayBuffer> | null = null;
    let gone = false;
    const marks: PixelRect[] = [];
    const live = () => {
      if (gone) throw new Error("The page is gone");
    };
    return {
      // Row by row from the library's memory: the photo is RGB, the rectangles lie on the page.
      putPhoto(photo, from, at) {
        live();
        if (area) throw new Error("The page holds one photo");
        area = { x: at.x, y: at.y, width: from.width, height: from.height };
        const target = new Uint8Array(from.width * from.height * 3);
        const source = photo.data;
        const length = from.width * 3;
        for (let row = 0; row < from.height; ++row) {
          const start = ((from.y + row) * photo.cols + from.x) * 3;
          target.set(source.subarray(start, start + length), row * length);
        }
        rgb = target;
      },
      fillRect(rect, colour) {
        live();
        if (colour.some((value, i) => value !== MARK_RGB[i])) throw new Error("Only the marks are drawn on the page");
        marks.push({ ...rect });
      },
      finish: () => {
        live();
        return area && rgb ? { width, height, area, rgb, marks } : { width, height, area: NO_PHOTO, rgb: new Uint8Array(3).fill(255), marks };
      },
      discard: () => {
        gone = true;
        rgb = null;
      },
    };
  };
}
