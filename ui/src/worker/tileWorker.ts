// The library tiles' worker: brings a stored thumbnail down to a tile's size off the page's thread,
// so that the page never decodes a thumbnail of 1,500 pixels a side and a screen of tiles decodes
// on several threads at once.
import { shrunkTileSize, type TileReply, type TileRequest } from "../lib/library/tileSize";

interface TileScope {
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

async function shrink({ source, maxSide, quality, background }: TileRequest): Promise<string> {
  const bitmap = await createImageBitmap(await (await fetch(source)).blob());
  try {
    const size = shrunkTileSize(bitmap, maxSide);
    if (!size) return source;
    const canvas = new OffscreenCanvas(size.width, size.height);
    try {
      const context = canvas.getContext("2d");
      if (!context) return source;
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
