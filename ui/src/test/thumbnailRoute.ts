// A stand-in for the native side's route of stored thumbnails in unit tests: the page's fetches of
// "/native/photo-thumbnail/<id>" answer a JPEG's bytes for a readable photo and the native side's
// 404 for any other; `reads` lists the photo ids asked for, in order.
import { vi } from "vitest";

const THUMBNAIL_PATH = /^\/native\/photo-thumbnail\/([^/?]+)$/;

export function installThumbnailRoute(readable: (photoId: string) => boolean = () => true) {
  const fetch = vi.fn(async (input: RequestInfo | URL) => {
    const match = THUMBNAIL_PATH.exec(String(input));
    const id = match ? decodeURIComponent(match[1]) : null;
    if (id !== null && readable(id)) return new Response(`jpeg of ${id}`, { headers: { "Content-Type": "image/jpeg" } });
    return new Response(JSON.stringify({ error: "No such photo in the library" }), { status: 404 });
  });
  vi.stubGlobal("fetch", fetch);
  return {
    reads: () => fetch.mock.calls.map(([input]) => decodeURIComponent(THUMBNAIL_PATH.exec(String(input))?.[1] ?? String(input))),
  };
}
