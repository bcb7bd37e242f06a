import { loadEnv } from "vite";
import { defineConfig } from "vitest/config";

// A favourite without an address opens the device's page under this base, in the user's browser;
// the host passes on only https addresses, so anything else is refused here, at build time.
function checkPortalBase(mode: string): void {
  const base = loadEnv(mode, ".", "VITE_").VITE_CLOUD_PORTAL_BASE_URL;
  if (!base) return;
  let parsed: URL | null = null;
  try {
    parsed = new URL(base);
  } catch {
    // Not an address at all: refused below with the rest.
  }
  if (!parsed || parsed.protocol !== "https:" || base.endsWith("/") || parsed.search || parsed.hash) {
    throw new Error(`VITE_CLOUD_PORTAL_BASE_URL must be an https address without a trailing slash: ${base}`);
  }
}

// The host embeds exactly four files (index.html, one script, one style
// sheet, the icon), so the build must never split chunks or emit maps.
// CSS is left unminified: the minifier rewrites rgba() as 8-digit hex and
// rounds the alpha (0.045 becomes 11/255), and it would do the same to the
// boot screen's inline style block.
export default defineConfig(({ mode }) => {
  checkPortalBase(mode);
  return {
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
  };
});
