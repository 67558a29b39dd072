// The selected photo as the main page holds it, with its edits: chosen in the library (with the
// image it shows), dropped when deleted, and edited by the canvas and its dialogs.
import { useCallback, useReducer, useRef } from "react";

import { editsReducer, type EditorEdit } from "../../lib/editor/editsReducer";
import { withShownImage } from "../../lib/editor/imageSource";
import { errorText } from "../../lib/native";
import { isImageDataUrl, withoutEdits } from "../../lib/editor/edits";
import { thumbnailCache } from "../../lib/thumbnailCache";
import type { LibraryPhoto } from "../../lib/types";
import { useLatestRef } from "../../hooks/useLatestRef";

export function useSelectedPhoto(showError: (title: string, message: string) => void, requestCanvasReset: () => void) {
  const [selectedPhoto, dispatchEdit] = useReducer(editsReducer, null);
  const selectedPhotoRef = useLatestRef(selectedPhoto);

  const selectionTicket = useRef(0);
  const handlePhotoSelect = useCallback(
    async (photo: LibraryPhoto) => {
      if (photo.id === selectedPhotoRef.current?.id) return;
      const ticket = ++selectionTicket.current;
      const shown = await withShownImage(photo);
      // A photo chosen meanwhile wins.
      if (ticket === selectionTicket.current) dispatchEdit({ type: "select", photo: shown });
    },
    [selectedPhotoRef],
  );

  const handlePhotoDeleted = useCallback((photoId: string) => dispatchEdit({ type: "deleted", photoId }), []);

  // A reset reads the photo's stored thumbnail again; every other edit goes to the photo as it is.
  const resetPhoto = useCallback(async () => {
    const photo = selectedPhotoRef.current;
    if (!photo) return;
    try {
      if (photo.thumbnail_path) thumbnailCache.clearFileCache(photo.thumbnail_path);
      const reloaded = await withShownImage(withoutEdits(photo));
      dispatchEdit({ type: "reset", photoId: photo.id, dataUrl: reloaded.dataUrl });
      requestCanvasReset();
    } catch (error) {
      showError("Reset Failed", `Failed to reset photo: ${errorText(error)}`);
    }
  }, [selectedPhotoRef, showError, requestCanvasReset]);

  const handleEdit = useCallback(
    (edit: EditorEdit) => {
      if (edit.type === "reset") void resetPhoto();
      else if (edit.type === "crop" && !isImageDataUrl(edit.image)) showError("Crop Failed", "Invalid cropped image data");
      else dispatchEdit(edit);
    },
    [resetPhoto, showError],
  );

  return { selectedPhoto, selectedPhotoRef, handlePhotoSelect, handlePhotoDeleted, handleEdit };
}
