// The size of a library tile's image, and the messages that ask the tiles' worker for one.
import type { Size } from "../geometry/units";

// The image's size brought down to at most `maxSide` pixels a side, its shape kept; null when it is
// no larger than that already (a tile shows it as it is).
export function shrunkTileSize(image: Size<number>, maxSide: number): Size<number> | null {
  const longer = Math.max(image.width, image.height);
  if (!(longer > maxSide)) return null;
  const scale = maxSide / longer;
  return { width: Math.max(1, Math.round(image.width * scale)), height: Math.max(1, Math.round(image.height * scale)) };
}

// Frame headers (SOF0 to SOF15) carry the picture's size; 0xc4, 0xc8 and 0xcc are other markers.
const isFrameHeader = (marker: number) => marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

// A JPEG's size as its frame header gives it, read without decoding it; null when the bytes are no
// JPEG or end before the frame header.
export function jpegSize(bytes: Uint8Array): Size<number> | null {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    // Fill bytes before a marker.
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (length < 2) return null;
    if (isFrameHeader(marker)) {
      if (at + 9 > bytes.length) return null;
      const height = (bytes[at + 5] << 8) | bytes[at + 6];
      const width = (bytes[at + 7] << 8) | bytes[at + 8];
      return width > 0 && height > 0 ? { width, height } : null;
    }
    // The scan starts before any frame header: no size to read.
    if (marker === 0xda) return null;
    at += 2 + length;
  }
  return null;
}

// A photo's stored thumbnail (the app scheme's address of its JPEG) to bring down to a tile's JPEG,
// transparent parts laid on `background`.
export interface TileRequest {
  id: number;
  source: string;
  maxSide: number;
  quality: number;
  background: string;
}

// The tile's data URL (the source itself when it was small enough), or why there is none.
export type TileReply = { id: number; image: string } | { id: number; error: string };
