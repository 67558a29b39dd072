// The page's root: the one-time start-up behind the splash, then the main page.
import { useCallback, useEffect, useState } from "react";

import { ErrorBoundary } from "./components/ErrorBoundary";
import { HomePage } from "./components/HomePage";
import { SplashScreen } from "./components/SplashScreen";
import { ToastProvider } from "./components/ui/toast";
import { loadImageLibrary } from "./lib/imaging/imageLibraryLoader";
import { failureMessage } from "./lib/native";
import { NOTHING_READY, type StartupStatus } from "./lib/splashTiming";
import { openPhotoDatabaseOnce } from "./lib/startup";
import { clearTileImages } from "./lib/library/tileImages";
import { cleanupThumbnailCache } from "./lib/thumbnailCache";

const cancelDefault = (event: Event) => event.preventDefault();

// No context menu and no text selection in the page.
function useNoContextMenuOrSelection() {
  useEffect(() => {
    document.addEventListener("contextmenu", cancelDefault, true);
    document.addEventListener("selectstart", cancelDefault, true);
    return () => {
      document.removeEventListener("contextmenu", cancelDefault, true);
      document.removeEventListener("selectstart", cancelDefault, true);
    };
  }, []);
}

export function App() {
  const [splashShown, setSplashShown] = useState(true);
  const [startup, setStartup] = useState<StartupStatus>(NOTHING_READY);

  useNoContextMenuOrSelection();

  useEffect(() => {
    let live = true;
    const report = (change: Partial<StartupStatus>) => live && setStartup((now) => ({ ...now, ...change }));
    openPhotoDatabaseOnce().then(
      () => report({ isDatabaseReady: true }),
      (error) => report({ databaseError: failureMessage(error) }),
    );
    loadImageLibrary().then(
      () => report({ isImageLibraryReady: true }),
      (error) => {
        console.error("Failed to initialize Image Library:", error);
        report({ imageLibraryError: failureMessage(error) });
      },
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(
    () => () => {
      cleanupThumbnailCache();
      clearTileImages();
    },
    [],
  );

  const hideSplash = useCallback(() => setSplashShown(false), []);

  // The start-up benchmark reads this line: the main page has been painted and takes input.
  useEffect(() => {
    if (splashShown) return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() =>
        console.info("App: main page shown, " + Math.round(performance.now()) + " ms after navigation start"),
      );
    });
    return () => cancelAnimationFrame(frame);
  }, [splashShown]);

  if (splashShown) {
    return <SplashScreen onComplete={hideSplash} {...startup} />;
  }
  return (
    <ErrorBoundary>
      <ToastProvider>
        <HomePage />
      </ToastProvider>
    </ErrorBoundary>
  );
}
