// The library's photo list for a component: the process-wide list, loaded once per process.
import { useCallback, useEffect, useSyncExternalStore } from "react";

import { photoStore } from "../../lib/library/photoStore";

export function usePhotos() {
  // Only whether a load runs: the list itself is drawn by the panel, once a frame (useLibrarySession).
  const isLoading = useSyncExternalStore(photoStore.subscribe, () => photoStore.getSnapshot().isLoading);
  useEffect(() => void photoStore.ensureLoaded(), []);
  return { isLoading, refreshPhotos: useCallback(() => photoStore.refresh(), []) };
}
