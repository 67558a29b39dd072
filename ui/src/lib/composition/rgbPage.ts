// The printed page as rows of 8-bit RGB in the script's own memory, outside the image library's
// (which holds at most 1 GiB and never gives it back): what the print sends to the native side.
import type { PageFactory } from "./composePage";

export interface RgbPage {
  width: number;
  height: number;
  rgb: Uint8Array<ArrayBuffer>;
}

export function rgbPage(): PageFactory<RgbPage> {
  return ({ width, height }) => {
    let rgb: Uint8Array<ArrayBuffer> | null = new Uint8Array(width * height * 3).fill(255);
    const page = () => {
      if (!rgb) throw new Error("The page is gone");
      return rgb;
    };
    return {
      // Row by row from the library's memory: the photo is RGB, the rectangles lie on the page.
      putPhoto(photo, from, at) {
        const source = photo.data;
        const target = page();
        const length = from.width * 3;
        for (let row = 0; row < from.height; ++row) {
          const start = ((from.y + row) * photo.cols + from.x) * 3;
          target.set(source.subarray(start, start + length), ((at.y + row) * width + at.x) * 3);
        }
      },
      fillRect(rect, [red, green, blue]) {
        const target = page();
        for (let y = rect.y; y < rect.y + rect.height; ++y) {
          for (let at = (y * width + rect.x) * 3, end = at + rect.width * 3; at < end; at += 3) {
            target[at] = red;
            target[at + 1] = green;
            target[at + 2] = blue;
          }
        }
      },
      finish: () => ({ width, height, rgb: page() }),
      discard: () => {
        rgb = null;
      },
    };
  };
}
