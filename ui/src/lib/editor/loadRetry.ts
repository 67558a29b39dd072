// When the editor tries again to load a photo's image, and what it says when it gives up.

// 1, 2, then 3 seconds after the first, second and third failure.
export const RETRY_DELAYS_MS = [1000, 2000, 3000] as const;

// A damaged or unreadable image does not mend itself: its failure ends the load at once.
const FINAL_WORDS = ["corrupted", "unsupported format", "data is corrupted"];
const isFinalLoadFailure = (text: string) => FINAL_WORDS.some((word) => text.includes(word));

const CORRUPTED_FALLBACK = "Image file is corrupted or in an unsupported format";
const GAVE_UP = "Failed to load image after multiple attempts";
const GAVE_UP_ADVICE = "Failed to load image after multiple attempts. Please try selecting a different photo.";
const UNKNOWN_FAILURE = "Unknown error occurred";

export type LoadFailure = { kind: "answer"; error: string | undefined } | { kind: "exception"; message: string | undefined };

interface LoadVerdict {
  retry: boolean;
  // The editor's error and the operator's message, once it gives up.
  error?: string;
  message?: string;
}

// What follows a failed attempt (`attempt` counts from 0).
export function afterFailedLoad(failure: LoadFailure, attempt: number): LoadVerdict {
  const text = (failure.kind === "answer" ? failure.error : failure.message) || "";
  if (isFinalLoadFailure(text)) {
    const error = text || CORRUPTED_FALLBACK;
    return { retry: false, error, message: error };
  }
  if (attempt < RETRY_DELAYS_MS.length) return { retry: true };
  if (failure.kind === "answer") return { retry: false, error: text || GAVE_UP, message: text || GAVE_UP_ADVICE };
  const message = text || UNKNOWN_FAILURE;
  return {
    retry: false,
    error: message,
    message:
      message === UNKNOWN_FAILURE
        ? "Image loading failed after multiple attempts due to unexpected issues. Please try again."
        : `Image loading failed after multiple attempts: ${message}. Please try again.`,
  };
}
