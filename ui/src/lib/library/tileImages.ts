// Small copies of the stored thumbnails for the library's tiles. A stored thumbnail is up to 1,500
// pixels a side and a tile about a hundred: drawn as they are, a large library's decoded images
// would take gigabytes. Each copy is made from the thumbnail cache's image, in a tiles' worker
// (on the page where there is none), a few at a time, the tiles asked for last first; the copies
// are kept up to TILE_CACHE_BYTES, the least recently shown going first.
import { scaledCanvas } from "../imaging/imageOps";
import { ByteBoundedCache } from "../byteBoundedCache";
import { loadThumbnail } from "../thumbnailCache";
import { createLoadQueue, type LoadTicket } from "./loadQueue";
import { shrunkTileSize } from "./tileSize";
import { shrinkInWorker, tileWorkersAvailable } from "./tileWorkers";

// Twice a tile's size, so that the copy stays sharp on a dense screen.
const TILE_IMAGE_PIXELS = 256;
const TILE_JPEG_QUALITY = 0.85;
// JPEG has no transparency: transparent pixels show the paper, as they print.
const TILE_BACKGROUND = "#ffffff";
// A copy is some 20 KB of text: a couple of thousand tiles.
const TILE_CACHE_BYTES = 48 * 1024 * 1024;
// Thumbnails read and brought down at once: enough to keep the tiles' workers busy while the next
// thumbnails are read.
const LOADS_AT_ONCE = 6;

const copies = new ByteBoundedCache<string, string>(TILE_CACHE_BYTES);
const loads = createLoadQueue<string | null>(LOADS_AT_ONCE);
// Copies whose load began before the last `clearTileImages` or `forgetTileImage` are not kept.
let generation = 0;

// The copy already made for a tile that is drawn again.
export function readyTileImage(path: string): string | undefined {
  return copies.get(path);
}

// The tile's image for a thumbnail path (null when the thumbnail cannot be read); a tile that goes
// calls it off, so that a load it no longer needs does not hold up those of the tiles in view.
export function requestTileImage(path: string): LoadTicket<string | null> {
  const ready = copies.get(path);
  if (ready) return { result: Promise.resolve(ready), cancel: () => {} };
  return loads.request(path, async (wanted) => {
    const asked = generation;
    const full = await loadThumbnail(path);
    // A tile scrolled past while its thumbnail was read: the copy is made when a tile asks again.
    if (!full || !wanted()) return null;
    const image = await shrinkThumbnail(full);
    if (asked === generation) copies.set(path, image, image.length);
    return image;
  });
}

export function forgetTileImage(path: string): void {
  copies.delete(path);
  generation++;
}

// Forgets every copy; the page's root calls it with the thumbnail cache's clean-up.
export function clearTileImages(): void {
  copies.clear();
  generation++;
}

async function shrinkThumbnail(dataUrl: string): Promise<string> {
  if (tileWorkersAvailable()) {
    try {
      return await shrinkInWorker({ source: dataUrl, maxSide: TILE_IMAGE_PIXELS, quality: TILE_JPEG_QUALITY, background: TILE_BACKGROUND });
    } catch (error) {
      console.warn("Library tile made on the page:", error);
    }
  }
  return shrinkOnPage(dataUrl);
}

// The image scaled down on the page as a JPEG data URL; the image itself when it is small enough
// or the web view cannot scale it.
async function shrinkOnPage(dataUrl: string): Promise<string> {
  try {
    const image = new Image();
    image.src = dataUrl;
    await image.decode();
    if (!shrunkTileSize({ width: image.naturalWidth, height: image.naturalHeight }, TILE_IMAGE_PIXELS)) return dataUrl;
    const canvas = scaledCanvas(image, TILE_IMAGE_PIXELS, TILE_BACKGROUND);
    if (!canvas) return dataUrl;
    const small = canvas.toDataURL("image/jpeg", TILE_JPEG_QUALITY);
    return small.startsWith("data:image/jpeg") ? small : dataUrl;
  } catch {
    return dataUrl;
  }
}
