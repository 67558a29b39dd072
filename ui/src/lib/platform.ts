// Which operating system the page runs on, and what follows from it for the window's frame.

type OperatingSystem = "windows" | "macos" | "linux" | "unknown";

const browserUserAgent = () => (typeof window === "undefined" ? undefined : window.navigator.userAgent);

// Reads the browser's user-agent text; "unknown" outside a browser.
export function getOS(userAgent: string | undefined = browserUserAgent()): OperatingSystem {
  if (userAgent === undefined) return "unknown";
  const text = userAgent.toLowerCase();
  if (text.includes("win")) return "windows";
  if (text.includes("mac")) return "macos";
  if (text.includes("linux")) return "linux";
  return "unknown";
}

export function isWindows(userAgent?: string): boolean {
  return getOS(userAgent) === "windows";
}

// The window has no system frame everywhere but macOS, so the page draws its own title bar unless
// the native side reports "macos". Until it has answered (or when it cannot), the window keeps the
// frameless set-up it was created with, and the bar is drawn.
export function drawsOwnTitleBar(nativePlatform: string | undefined): boolean {
  return nativePlatform !== "macos";
}
