// The error screen: an error thrown while drawing the screens below replaces the page until the
// operator tries again or leaves.
import { RefreshCw, TriangleExclamationPoint, X } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

import { safeInvoke } from "../lib/native";

interface ErrorBoundaryState {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "An unexpected error occurred. Please try again.";
}

async function exitApplication() {
  try {
    await safeInvoke("close_window");
  } catch (error) {
    console.error("Failed to close application:", error);
    window.close();
  }
}

export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("ErrorBoundary caught an error:", error, info.componentStack);
  }

  private readonly tryAgain = () => this.setState({ error: null, failed: false });

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert" className="fixed inset-0 z-[250] flex items-center justify-center bg-gray-100 p-6">
        <div className="flex max-w-md flex-col items-center gap-4 text-center">
          <div className="flex h-16 w-16 items-center justify-center rounded-full bg-red-100">
            <TriangleExclamationPoint aria-hidden className="h-8 w-8 text-red-600" />
          </div>
          <h2 className="text-xl font-semibold text-ink">Something went wrong</h2>
          <p className="text-sm break-words text-gray-600">{messageOf(this.state.error)}</p>
          <div className="mt-2 flex gap-3">
            <button
              type="button"
              onClick={this.tryAgain}
              className="flex items-center gap-2 rounded-md bg-red-600 px-4 py-2 text-sm font-medium text-white hover:bg-red-700"
            >
              <RefreshCw aria-hidden className="h-4 w-4" />
              Try again
            </button>
            <button
              type="button"
              onClick={() => void exitApplication()}
              className="flex items-center gap-2 rounded-md bg-gray-200 px-4 py-2 text-sm font-medium text-gray-700 hover:bg-gray-300"
            >
              <X aria-hidden className="h-4 w-4" />
              Exit
            </button>
          </div>
        </div>
      </div>
    );
  }
}
