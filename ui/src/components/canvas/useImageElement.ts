// An image element loaded from a URL, for drawing on a canvas; a load that ends after the URL
// changed is dropped.
import { useEffect, useState } from "react";

import { useLatestRef } from "../../hooks/useLatestRef";

interface LoadedImage {
  image: HTMLImageElement | null;
  // The URL the image was loaded from.
  src: string | null;
  failed: boolean;
}

const NOTHING: LoadedImage = { image: null, src: null, failed: false };

export function useImageElement(src: string | null, onFailure?: (src: string) => void): LoadedImage {
  const [loaded, setLoaded] = useState<LoadedImage>(NOTHING);
  const failure = useLatestRef(onFailure);
  useEffect(() => {
    if (!src) {
      setLoaded(NOTHING);
      return;
    }
    let live = true;
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => {
      if (live) setLoaded({ image, src, failed: false });
    };
    image.onerror = () => {
      if (!live) return;
      setLoaded({ image: null, src, failed: true });
      failure.current?.(src);
    };
    image.src = src;
    return () => {
      live = false;
    };
  }, [src, failure]);
  return loaded;
}
