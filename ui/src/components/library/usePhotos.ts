// The library's photo list for a component: the process-wide list, loaded once per process.
import { useCallback, useEffect, useSyncExternalStore } from "react";

import { photoStore } from "../../lib/library/photoStore";
import type { PhotoRecord } from "../../lib/types";

export function usePhotos() {
  const { photos, isLoading, error } = useSyncExternalStore(photoStore.subscribe, photoStore.getSnapshot);
  useEffect(() => void photoStore.ensureLoaded(), []);
  return {
    photos,
    isLoading,
    error,
    refreshPhotos: useCallback(() => photoStore.refresh(), []),
    uploadPhoto: useCallback((file: File) => photoStore.upload(file), []),
    addPhotoToState: useCallback((record: PhotoRecord) => photoStore.add(record), []),
    deletePhoto: useCallback((photoId: string) => photoStore.delete(photoId), []),
    recordSelection: useCallback((photoId: string) => photoStore.recordSelection(photoId), []),
  };
}
