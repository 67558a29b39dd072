// One photo's tile in the library grid: its stored thumbnail, brought down to the tile's size once
// the tile comes near the visible part of the panel, so that a large library draws its first
// screen without waiting for every other thumbnail. A tile that leaves the grid calls its load off
// and lets its image go.
import { ImageIcon, LoaderCircle } from "lucide-react";
import { memo, useEffect, useRef, useState } from "react";

import { errorText } from "../../lib/native";
import { readyTileImage, requestTileImage } from "../../lib/library/tileImages";
import type { LibraryPhoto } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";
import { scrollingAncestor } from "./useGridWindow";

interface ThumbnailProps {
  photo: LibraryPhoto;
  className?: string;
  alt?: string;
  isPlaceholder?: boolean;
}

type Shown = { kind: "loading" } | { kind: "image"; src: string } | { kind: "none"; reason: string };

// How far outside the visible part of the panel a tile starts reading its thumbnail: half a row,
// so that the tiles where a scroll stops are never queued behind those below them.
const LOAD_MARGIN = "50px";

// An image element that lets go of its picture when it leaves the page, rather than when the
// collector finds it: a library scrolled end to end removes thousands of them, each holding its
// decoded tile.
function TileImage(props: React.ImgHTMLAttributes<HTMLImageElement>) {
  const image = useRef<HTMLImageElement>(null);
  useEffect(() => {
    const element = image.current;
    return () => {
      if (!element) return;
      element.onerror = null;
      element.removeAttribute("src");
    };
  }, []);
  return <img ref={image} {...props} />;
}

// Calls `onNear` once the element comes within LOAD_MARGIN of the visible part of the panel that
// scrolls it (at once where the web view cannot tell). The margin is the scrolling panel's: a
// margin of the window's own does not reach past the panel's edges, and a row the panel showed
// only a sliver of was never loaded.
function useWhenNear(onNear: () => void, active: boolean) {
  const element = useRef<HTMLDivElement>(null);
  const callback = useLatestRef(onNear);
  useEffect(() => {
    if (!active) return;
    const target = element.current;
    if (!target || typeof IntersectionObserver === "undefined") {
      callback.current();
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          observer.disconnect();
          callback.current();
        }
      },
      { root: scrollingAncestor(target), rootMargin: LOAD_MARGIN },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [active, callback]);
  return element;
}

function ThumbnailTile({ photo, className = "", alt, isPlaceholder = false }: ThumbnailProps) {
  const path = photo.thumbnail_path;
  const [shown, setShown] = useState<Shown>(() => {
    if (!path) return { kind: "none", reason: photo.dataUrl ? "No thumbnail" : "No thumbnail available" };
    const ready = readyTileImage(path);
    return ready ? { kind: "image", src: ready } : { kind: "loading" };
  });
  const [near, setNear] = useState(false);
  const loadingPath = useRef<string | null>(null);
  const box = useWhenNear(() => setNear(true), !isPlaceholder && shown.kind === "loading");

  useEffect(() => {
    if (isPlaceholder || !path || !near || loadingPath.current === path) return;
    const ready = readyTileImage(path);
    if (ready) {
      setShown({ kind: "image", src: ready });
      return;
    }
    let live = true;
    loadingPath.current = path;
    setShown({ kind: "loading" });
    const ticket = requestTileImage(path, photo.id);
    ticket.result
      .then((src) => {
        if (live) setShown(src ? { kind: "image", src } : { kind: "none", reason: "Failed to load thumbnail" });
      })
      .catch((error) => {
        console.error("Error loading thumbnail for photo:", photo.id, error);
        if (live) setShown({ kind: "none", reason: `Failed to load thumbnail: ${errorText(error)}` });
      })
      .finally(() => {
        if (loadingPath.current === path) loadingPath.current = null;
      });
    return () => {
      live = false;
      loadingPath.current = null;
      ticket.cancel();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a thumbnail's path is its photo's own: the id goes with it
  }, [isPlaceholder, path, near]);

  if (isPlaceholder) {
    return (
      <div data-thumbnail="placeholder" className={`flex h-full w-full flex-col items-center justify-center gap-1 bg-gray-200 ${className}`}>
        <LoaderCircle aria-hidden className="h-5 w-5 animate-spin text-gray-500" />
        <span className="text-xs text-gray-500">Loading...</span>
      </div>
    );
  }
  if (shown.kind === "image") {
    return (
      <TileImage
        data-thumbnail="image"
        src={shown.src}
        alt={alt ?? photo.name}
        loading="lazy"
        decoding="async"
        draggable={false}
        onError={() => setShown({ kind: "none", reason: "Failed to display image" })}
        className={`h-full w-full object-cover ${className}`}
      />
    );
  }
  if (shown.kind === "loading") {
    return (
      <div ref={box} data-thumbnail="loading" className={`flex h-full w-full animate-pulse items-center justify-center bg-gray-200 ${className}`}>
        <ImageIcon aria-hidden size={24} className="text-gray-400" />
      </div>
    );
  }
  return (
    <div data-thumbnail="none" title={shown.reason} className={`flex h-full w-full flex-col items-center justify-center gap-1 bg-gray-100 ${className}`}>
      <ImageIcon aria-hidden size={24} className="text-gray-400" />
      <span className="text-xs text-gray-400">No thumbnail</span>
    </div>
  );
}

// A tile draws again only when what it shows can change.
export const Thumbnail = memo(
  ThumbnailTile,
  (before, after) =>
    before.photo.id === after.photo.id &&
    before.photo.thumbnail_path === after.photo.thumbnail_path &&
    before.className === after.className &&
    before.alt === after.alt &&
    before.isPlaceholder === after.isPlaceholder,
);
