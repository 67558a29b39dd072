// Loads the page's image library. The page has no image operations yet, so there is nothing to
// wait for; the start-up splash already waits on this promise.
export function loadImageLibrary(): Promise<void> {
  return Promise.resolve();
}
