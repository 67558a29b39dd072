// The library's photo list for a component: the process-wide list, loaded once per process.
import { useCallback, useEffect, useSyncExternalStore } from "react";

import { photoStore } from "../../lib/library/photoStore";

export function usePhotos() {
  const { isLoading } = useSyncExternalStore(photoStore.subscribe, photoStore.getSnapshot);
  useEffect(() => void photoStore.ensureLoaded(), []);
  return { isLoading, refreshPhotos: useCallback(() => photoStore.refresh(), []) };
}
