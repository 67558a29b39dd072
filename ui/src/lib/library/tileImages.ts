// Small copies of the stored thumbnails for the library's tiles. A stored thumbnail is up to 1,500
// pixels a side and a tile about a hundred: drawn as they are, a large library's decoded images
// would take gigabytes. Each copy is made in a tiles' worker (on the page where there is none) from
// the thumbnail's JPEG, fetched by the photo's id from the native side, a few at a time, the tiles
// asked for last first; the copies are kept up to TILE_CACHE_BYTES, the least recently shown going
// first. The thumbnails themselves never pass through the page: as Base64 text through the bridge
// each left the web process some 0.7 MiB larger.
import { scaledCanvas } from "../imaging/imageOps";
import { ByteBoundedCache } from "../byteBoundedCache";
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
// A load not done in this long gives its slot up (its tile says it failed): a reply that never
// comes must not hold up the loads behind it for good. It is longer than a tiles' worker is given
// before the page makes the tile itself; on a busy machine importing photos, loads have taken over
// 15 s.
const LOAD_TIME_LIMIT_MS = 60_000;

const copies = new ByteBoundedCache<string, string>(TILE_CACHE_BYTES);
const loads = createLoadQueue<string | null>(LOADS_AT_ONCE, LOAD_TIME_LIMIT_MS);
// Copies whose load began before the last `clearTileImages` or `forgetTileImage` are not kept.
let generation = 0;

// Where the page asks the native side for a photo's stored thumbnail: by its id, never a path.
const thumbnailAddress = (photoId: string): string => `/native/photo-thumbnail/${encodeURIComponent(photoId)}`;

// The copy already made for a tile that is drawn again.
export function readyTileImage(path: string): string | undefined {
  return copies.get(path);
}

// The tile's image for the photo whose thumbnail is at `path` (null when the thumbnail cannot be
// read); a tile that goes calls it off, so that a load it no longer needs does not hold up those of
// the tiles in view.
export function requestTileImage(path: string, photoId: string): LoadTicket<string | null> {
  const ready = copies.get(path);
  if (ready) return { result: Promise.resolve(ready), cancel: () => {} };
  return loads.request(path, async (wanted) => {
    const asked = generation;
    // A tile scrolled past before its load began: the copy is made when a tile asks again.
    if (!wanted()) return null;
    const image = await shrinkThumbnail(thumbnailAddress(photoId));
    if (image && asked === generation) copies.set(path, image, image.length);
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

async function shrinkThumbnail(source: string): Promise<string | null> {
  if (tileWorkersAvailable()) {
    try {
      return await shrinkInWorker({ source, maxSide: TILE_IMAGE_PIXELS, quality: TILE_JPEG_QUALITY, background: TILE_BACKGROUND });
    } catch (error) {
      console.warn("Library tile made on the page:", error);
    }
  }
  return shrinkOnPage(source);
}

// The thumbnail scaled down on the page as a JPEG data URL; its address when it is small enough or
// the web view cannot scale it; null when it cannot be read.
async function shrinkOnPage(source: string): Promise<string | null> {
  let bytes: Blob;
  try {
    const response = await fetch(source);
    if (!response.ok) throw new Error(`the native side answered ${response.status}`);
    bytes = await response.blob();
  } catch (error) {
    console.error("Failed to load thumbnail:", source, error);
    return null;
  }
  if (typeof URL.createObjectURL !== "function") return source;
  const address = URL.createObjectURL(bytes);
  const image = new Image();
  try {
    image.src = address;
    await image.decode();
    if (!shrunkTileSize({ width: image.naturalWidth, height: image.naturalHeight }, TILE_IMAGE_PIXELS)) return source;
    const canvas = scaledCanvas(image, TILE_IMAGE_PIXELS, TILE_BACKGROUND);
    if (!canvas) return source;
    const small = canvas.toDataURL("image/jpeg", TILE_JPEG_QUALITY);
    return small.startsWith("data:image/jpeg") ? small : source;
  } catch {
    return source;
  } finally {
    image.removeAttribute("src");
    URL.revokeObjectURL(address);
  }
}
