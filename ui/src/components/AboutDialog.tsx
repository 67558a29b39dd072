// The About box, with a link to the maker's site that opens in the desktop's browser.
import { createPortal } from "react-dom";

import { hasBridge, safeInvoke } from "../lib/native";
import { CloseButton } from "./ui/dialog";
import { useEscapeToDismiss, useFocusWhileShown } from "./ui/modalKeys";

export const MAKER_URL = "https://velmora.app";

const FEATURES = [
  "Professional photo printing",
  "Advanced image processing",
  "Multiple paper sizes support",
  "Real-time preview",
  "Color management",
  "Batch printing",
];

function openInWebView(url: string) {
  window.open(url, "_blank", "noopener,noreferrer");
}

async function openMakerSite(url: string = MAKER_URL): Promise<void> {
  if (!hasBridge()) {
    console.log("AboutDialog: the native shell is not available, opening the link in the web view");
    openInWebView(url);
    return;
  }
  try {
    await safeInvoke("open_external_url", { url });
    console.log("AboutDialog: opened in the desktop's browser:", url);
  } catch (error) {
    console.warn("AboutDialog: open_external_url failed, falling back to the web view:", error);
    openInWebView(url);
  }
}

export function AboutDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  return isOpen ? <AboutBox onClose={onClose} /> : null;
}

function AboutBox({ onClose }: { onClose: () => void }) {
  useEscapeToDismiss(true, onClose);
  const closeButton = useFocusWhileShown<HTMLButtonElement>();
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="About Velmora"
        className="relative w-full max-w-md rounded-lg bg-white p-6 text-ink shadow-xl dark:bg-[#1F2937] dark:text-gray-100"
      >
        <CloseButton
          ref={closeButton}
          onClick={onClose}
          className="top-3 right-3 dark:hover:bg-gray-700 dark:hover:text-gray-200"
          iconClassName="h-5 w-5"
        />
        <div className="flex flex-col items-center text-center">
          <img src="/logo.png" alt="Logo" className="h-20 w-20" />
          <h2 className="mt-3 text-2xl font-bold">Velmora</h2>
          <p className="mt-1 text-sm text-gray-500 dark:text-gray-400">Version 1.1.0</p>
        </div>
        <div className="mt-5 text-left">
          <h3 className="text-sm font-semibold">Features:</h3>
          <ul className="mt-2 list-disc space-y-1 pl-5 text-sm text-gray-600 dark:text-gray-300">
            {FEATURES.map((feature) => (
              <li key={feature}>{feature}</li>
            ))}
          </ul>
        </div>
        <div className="mt-5 border-t border-gray-200 pt-4 text-center dark:border-gray-700">
          <button type="button" onClick={() => void openMakerSite()} className="text-sm text-accent underline hover:opacity-80">
            {MAKER_URL}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
