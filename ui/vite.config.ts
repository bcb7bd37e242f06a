import { defineConfig } from "vitest/config";

// The host embeds exactly four files (index.html, one script, one style
// sheet, the icon), so the build must never split chunks or emit maps.
// CSS is left unminified: the minifier rewrites rgba() as 8-digit hex and
// rounds the alpha (0.045 becomes 11/255), and it would do the same to the
// boot screen's inline style block.
export default defineConfig({
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    cssMinify: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: false,
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
