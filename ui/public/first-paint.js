// The start-up benchmark reads this line: two frames after parsing began, the page has been painted.
// A file of its own, not an inline script: the page's policy runs no inline script.
requestAnimationFrame(() =>
  requestAnimationFrame(() =>
    console.info("App: first paint, " + Math.round(performance.now()) + " ms after navigation start"),
  ),
);
