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

// A thumbnail's data URL to bring down to a tile's JPEG, transparent parts laid on `background`.
export interface TileRequest {
  id: number;
  source: string;
  maxSide: number;
  quality: number;
  background: string;
}

// The tile's data URL (the source itself when it was small enough), or why there is none.
export type TileReply = { id: number; image: string } | { id: number; error: string };
