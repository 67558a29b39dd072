// The Library tab's session (placeholders, photos in memory, the phone upload) for a component.
import { useEffect, useSyncExternalStore } from "react";

import { librarySession } from "../lib/library/librarySession";
import { photoStore } from "../lib/library/photoStore";
import { useToast } from "../components/ui/toast";

export function useLibrarySession() {
  const state = useSyncExternalStore(librarySession.subscribe, librarySession.getSnapshot);
  // Which photos are shown (the stored library or page memory) follows the photo list too.
  useSyncExternalStore(photoStore.subscribe, photoStore.getSnapshot);
  return { session: librarySession, ...state, memoryMode: librarySession.inMemoryMode(), shown: librarySession.shownPhotos() };
}

// Connects the session's outcomes to the page's toasts for as long as the caller is shown; the
// main page calls it, so that phone uploads are reported whichever tab is shown.
export function useLibraryNotices() {
  const { showInfo, showError } = useToast();
  useEffect(() => {
    librarySession.setNotices({ showInfo, showError });
    return () => librarySession.setNotices(null);
  }, [showInfo, showError]);
}
