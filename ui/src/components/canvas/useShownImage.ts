// The image the canvas shows for the selected photo: the editor's drawing of its edits once it has
// one for the photo's crop, else the crop result shown meanwhile, else the photo's own data URL,
// else its thumbnail or stored file; and whether it is there, lifted into view, or cannot be shown.
import { useEffect, useState } from "react";

import { cropKey, cropOfKey } from "../../lib/editor/edits";
import { getBestImageSource, ownImageOf } from "../../lib/editor/imageSource";
import type { LibraryPhoto } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";
import { useImageElement } from "./useImageElement";
import type { ImageProcessing } from "./useImageProcessing";

const LOADED_COVER_MS = 300;

interface ShownImage {
  image: HTMLImageElement | null;
  // The editor's drawing when it is the image shown, with the edits it shows ("" otherwise).
  shownEdits: string;
  // The photo has no image to show, or it does not decode.
  unavailable: boolean;
  // The first image has been in view for a moment.
  revealed: boolean;
  // A crop result, shown until the editor draws the crop or the photo's own image changes.
  showCropResult: (image: string | null) => void;
}

export function useShownImage(photo: LibraryPhoto | null, editor: Pick<ImageProcessing, "isImageLibraryReady" | "processedImageUrl" | "processedEdits">): ShownImage {
  const [cropResult, setCropResult] = useState<string | null>(null);
  const processed =
    editor.isImageLibraryReady && editor.processedImageUrl && editor.processedEdits !== null && cropOfKey(editor.processedEdits) === cropKey(photo?.operationState)
      ? editor.processedImageUrl
      : null;
  const ownImage = photo ? ownImageOf(photo) : null;

  // Without any of those: the photo's best image, looked for once per photo.
  const [found, setFound] = useState<{ id: string; url: string | null } | null>(null);
  const photoRef = useLatestRef(photo);
  const id = photo?.id;
  const lookFor = !!photo && !processed && !cropResult && !ownImage;
  useEffect(() => {
    const now = photoRef.current;
    if (!lookFor || !now || found?.id === now.id) return;
    let live = true;
    void getBestImageSource(now).then((url) => {
      if (live) setFound({ id: now.id, url });
    });
    return () => {
      live = false;
    };
  }, [id, lookFor, found, photoRef]);
  const lookedFor = found !== null && found.id === id;
  const source = photo ? (processed ?? cropResult ?? ownImage ?? (lookedFor ? found.url : null)) : null;
  const loaded = useImageElement(source, () => console.error("Failed to load image"));
  const image = photo ? loaded.image : null;

  // A new image of the photo's own (a crop, a reset) replaces the crop result shown meanwhile.
  useEffect(() => setCropResult(null), [photo?.dataUrl]);

  // The cover lifts a moment after the first image is drawn.
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    if (!image) return;
    const timer = setTimeout(() => setRevealed(true), LOADED_COVER_MS);
    return () => clearTimeout(timer);
  }, [image]);

  return {
    image,
    shownEdits: processed && source === processed ? (editor.processedEdits ?? "") : "",
    unavailable: !!photo && (loaded.failed || (lookedFor && !source)),
    revealed,
    showCropResult: setCropResult,
  };
}
