// The page's frame: the document's height, and the window's frame as the platform wants it.
import { useEffect, useState } from "react";

import { safeInvoke } from "../../lib/native";

// The page's root elements follow the window, also after a resize or a change to full screen.
export function useFullHeightDocument() {
  useEffect(() => {
    const fill = () => {
      for (const element of [document.documentElement, document.body, document.getElementById("root")]) {
        if (element) element.style.height = "100%";
      }
    };
    fill();
    window.addEventListener("resize", fill);
    document.addEventListener("fullscreenchange", fill);
    return () => {
      window.removeEventListener("resize", fill);
      document.removeEventListener("fullscreenchange", fill);
    };
  }, []);
}

// Asks the native side for the platform and sets the window's frame to match: the system's frame
// on macOS, none elsewhere, where the page draws its own title bar.
export function useNativePlatform(): string | undefined {
  const [platform, setPlatform] = useState<string>();
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const name = await safeInvoke("get_platform_info");
        if (live) setPlatform(name);
        await safeInvoke("set_window_decorations", { decorations: name === "macos" });
      } catch (error) {
        console.warn("Failed to setup window decorations:", error);
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  return platform;
}
