// Shared clean-up after each test; the DOM parts only where a test runs in a document.
import { afterEach } from "vitest";

afterEach(async () => {
  if (typeof window === "undefined") return;
  const { cleanup } = await import("@testing-library/react");
  const { removeBridge } = await import("./bridge");
  cleanup();
  removeBridge();
  localStorage.clear();
});
