// The library tiles' worker: fetches a photo's stored thumbnail from the native side as JPEG bytes
// and decodes it at a tile's size off the page's thread, so that the page never holds a thumbnail
// of 1,500 pixels a side (nor its Base64 text) and a screen of tiles decodes on several threads at
// once.
import { jpegSize, shrunkTileSize, type TileReply, type TileRequest } from "../lib/library/tileSize";

interface TileScope {
  location: Location;
  postMessage(message: TileReply): void;
  onmessage: ((event: MessageEvent<TileRequest>) => void) | null;
}
const scope = self as unknown as TileScope;

function dataUrlOf(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The tile could not be read back"));
    reader.readAsDataURL(blob);
  });
}

// The native side's error text, when it gave one.
async function failureOf(response: Response): Promise<Error> {
  try {
    const { error } = (await response.json()) as { error?: unknown };
    if (typeof error === "string") return new Error(error);
  } catch {
    // no text: the status says it
  }
  return new Error(`The thumbnail could not be read (${response.status})`);
}

async function shrink({ source, maxSide, quality, background }: TileRequest): Promise<string> {
  const response = await fetch(new URL(source, scope.location.href));
  if (!response.ok) throw await failureOf(response);
  const bytes = await response.arrayBuffer();
  const stored = jpegSize(new Uint8Array(bytes));
  // A thumbnail no larger than a tile is shown from the native side as it is.
  if (stored && !shrunkTileSize(stored, maxSide)) return source;
  const blob = new Blob([bytes], { type: "image/jpeg" });
  // Decoded straight to the tile's size where the header tells it; whole otherwise, then scaled.
  const wanted = stored && shrunkTileSize(stored, maxSide);
  const bitmap = await (wanted
    ? createImageBitmap(blob, { resizeWidth: wanted.width, resizeHeight: wanted.height, resizeQuality: "high" })
    : createImageBitmap(blob));
  try {
    const size = wanted ?? shrunkTileSize(bitmap, maxSide);
    if (!size) return source;
    const canvas = new OffscreenCanvas(size.width, size.height);
    try {
      const context = canvas.getContext("2d");
      if (!context) throw new Error("The web view has no canvas for a tile");
      context.imageSmoothingQuality = "high";
      context.fillStyle = background;
      context.fillRect(0, 0, size.width, size.height);
      context.drawImage(bitmap, 0, 0, size.width, size.height);
      const jpeg = await canvas.convertToBlob({ type: "image/jpeg", quality });
      return await dataUrlOf(jpeg);
    } finally {
      canvas.width = 0;
      canvas.height = 0;
    }
  } finally {
    bitmap.close();
  }
}

scope.onmessage = ({ data }) => {
  shrink(data).then(
    (image) => scope.postMessage({ id: data.id, image }),
    (error: unknown) => scope.postMessage({ id: data.id, error: error instanceof Error ? error.message : String(error) }),
  );
};
