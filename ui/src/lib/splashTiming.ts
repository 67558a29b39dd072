// When the start-up splash ends, from the state of the two start-up loads.

export interface StartupStatus {
  isImageLibraryReady: boolean;
  imageLibraryError: string | null;
  isDatabaseReady: boolean;
  databaseError: string | null;
}

// Both loads still running.
export const NOTHING_READY: StartupStatus = { isImageLibraryReady: false, imageLibraryError: null, isDatabaseReady: false, databaseError: null };

// The splash content fades out over this time before the splash disappears.
export const SPLASH_FADE_MS = 1000;
// With both loads done, a short pause lets the two green rows be read before the fade begins.
const SPLASH_READY_PAUSE_MS = 500;
// A failed load keeps its warning on screen this long before the splash disappears.
const SPLASH_FAILURE_MS = 5000;

// Milliseconds from now until the splash disappears, or null while it must wait for a load. A
// failure of either load ends it whatever the other does; both ready end it after the pause and the
// fade.
export function splashEndsAfter(status: StartupStatus): number | null {
  if (status.databaseError !== null || status.imageLibraryError !== null) return SPLASH_FAILURE_MS;
  if (status.isDatabaseReady && status.isImageLibraryReady) return SPLASH_READY_PAUSE_MS + SPLASH_FADE_MS;
  return null;
}
