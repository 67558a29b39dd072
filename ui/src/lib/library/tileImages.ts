// Small copies of the stored thumbnails for the library's tiles. A stored thumbnail is up to 1,500
// pixels a side and a tile about a hundred: drawn as they are, a large library's decoded images
// would take gigabytes and every tab switch would decode them again. Each copy is made once per
// thumbnail path from the thumbnail cache's image.
import { scaledCanvas } from "../imaging/imageOps";
import { loadThumbnail } from "../thumbnailCache";

// Twice a tile's size, so that the copy stays sharp on a dense screen.
const TILE_IMAGE_PIXELS = 256;
const TILE_JPEG_QUALITY = 0.85;

const tiles = new Map<string, Promise<string | null>>();
// The copies already made, for a tile that is drawn again.
const ready = new Map<string, string>();

export function readyTileImage(path: string): string | undefined {
  return ready.get(path);
}

// The tile's image for a thumbnail path, or null when the thumbnail cannot be read.
export function tileImage(path: string): Promise<string | null> {
  const known = tiles.get(path);
  if (known) return known;
  const made = loadThumbnail(path).then((full) => (full ? shrinkImage(full, TILE_IMAGE_PIXELS) : null));
  tiles.set(path, made);
  // A thumbnail that could not be read is tried again next time.
  void made.then(
    (image) => (image === null ? tiles.delete(path) : ready.set(path, image)),
    () => tiles.delete(path),
  );
  return made;
}

export function forgetTileImage(path: string): void {
  tiles.delete(path);
  ready.delete(path);
}

// Forgets every copy; the page's root calls it with the thumbnail cache's clean-up.
export function clearTileImages(): void {
  tiles.clear();
  ready.clear();
}

// The image scaled down to at most `maxSide` pixels a side as a JPEG data URL; the image itself
// when it is small enough or the web view cannot scale it.
async function shrinkImage(dataUrl: string, maxSide: number): Promise<string> {
  try {
    const image = new Image();
    image.src = dataUrl;
    await image.decode();
    if (!(maxSide < Math.max(image.naturalWidth, image.naturalHeight))) return dataUrl;
    // JPEG has no transparency: transparent pixels show the paper, as they print.
    const canvas = scaledCanvas(image, maxSide, "#ffffff");
    if (!canvas) return dataUrl;
    const small = canvas.toDataURL("image/jpeg", TILE_JPEG_QUALITY);
    return small.startsWith("data:image/jpeg") ? small : dataUrl;
  } catch {
    return dataUrl;
  }
}
