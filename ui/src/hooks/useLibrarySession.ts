// The Library tab's session (placeholders, photos in memory, the phone upload) for a component.
import { useEffect, useSyncExternalStore } from "react";

import { librarySession } from "../lib/library/librarySession";
import { photoStore } from "../lib/library/photoStore";
import { useToast } from "../components/ui/toast";

// Tells `listener` of the store's changes at most once a frame: the first change at once, those
// that follow within the frame together when it ends. A burst of them (a phone's thousand
// announcements in a few seconds, the imports that follow) thus draws the panel once a frame
// rather than once a change, and the page goes on answering meanwhile.
function oncePerFrame(subscribe: (listener: () => void) => () => void) {
  return (listener: () => void) => {
    let frame: number | null = null;
    let missed = false;
    const changed = () => {
      if (frame !== null) {
        missed = true;
        return;
      }
      listener();
      frame = requestAnimationFrame(() => {
        frame = null;
        if (missed) {
          missed = false;
          changed();
        }
      });
    };
    const unsubscribe = subscribe(changed);
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      unsubscribe();
    };
  };
}

const sessionChanges = oncePerFrame(librarySession.subscribe);
const photoChanges = oncePerFrame(photoStore.subscribe);

export function useLibrarySession() {
  const state = useSyncExternalStore(sessionChanges, librarySession.getSnapshot);
  // Which photos are shown (the stored library or page memory) follows the photo list too.
  useSyncExternalStore(photoChanges, photoStore.getSnapshot);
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
