import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The build is embedded in the native binary and served from app://localhost/.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "node",
    setupFiles: ["src/test/setup.ts"],
    // A safety net, not a measure: the first test of a file loads the page's modules into jsdom,
    // and a file's set-up may load the image library (compiling its WebAssembly), each of which
    // takes seconds while the rest of the suite runs beside it.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
