// The taskbar badge drawn by the page's own drawing code in a real 2-D canvas,
// read back and checked pixel by pixel.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");

/** The badge module as a script that defines the global OverlayBadge. */
async function badgeScript() {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    root: UI_DIR,
    build: {
      write: false,
      minify: false,
      lib: {
        entry: join(UI_DIR, "src/lib/overlayBadge.ts"),
        formats: ["iife"],
        name: "OverlayBadge",
        fileName: "badge",
      },
    },
  });
  return (Array.isArray(out) ? out[0] : out).output[0].code;
}

function hexRgb(color) {
  return [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
}

export async function checkBadgePixels(browser, check) {
  const script = await badgeScript();
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.setContent("<!doctype html><title>badge</title>");
    await page.addScriptTag({ content: script });
    for (const color of ["#3b82f6", "#9ca3af", "#22c55e", "#f97316", "#ef4444"]) {
      const bytes = await page.evaluate((c) => Array.from(window.OverlayBadge.drawOverlayBadge(c)), color);
      check(bytes.length === 32 * 32 * 4, `${color}: ${bytes.length} bytes`);
      const px = (x, y) => bytes.slice((y * 32 + x) * 4, (y * 32 + x) * 4 + 4);
      const same = (a, b) => a.every((v, i) => v === b[i]);
      const [r, g, b] = hexRgb(color);
      for (const [x, y] of [
        [15, 15],
        [16, 15],
        [15, 16],
        [16, 16],
      ]) {
        check(same(px(x, y), [r, g, b, 255]), `${color}: centre pixel (${x},${y}) is ${px(x, y)}`);
      }
      // Away from both edges of the ring: 11.5 from the centre, between radii 10 and 13.
      for (const [x, y] of [
        [4, 15],
        [27, 16],
        [15, 4],
        [16, 27],
      ]) {
        check(same(px(x, y), [255, 255, 255, 255]), `${color}: ring pixel (${x},${y}) is ${px(x, y)}`);
      }
      for (const [x, y] of [
        [0, 0],
        [31, 0],
        [0, 31],
        [31, 31],
      ]) {
        check(same(px(x, y), [0, 0, 0, 0]), `${color}: corner (${x},${y}) is ${px(x, y)}`);
      }
      for (let i = 0; i < 32; i++) {
        for (const edge of [0, 1, 2, 29, 30, 31]) {
          check(same(px(i, edge), [0, 0, 0, 0]) && same(px(edge, i), [0, 0, 0, 0]), `${color}: margin at ${i},${edge}`);
        }
      }
      // The canvas approximates a circle with curve pieces, so its edge smoothing is not
      // bit-exact under mirroring (up to about 40 units of alpha apart); a disc off the centre
      // by half a pixel moves whole edge pixels from clear to nearly solid.
      // Compared premultiplied: the colour of an all but transparent pixel means nothing.
      const premultiplied = (p) => [(p[0] * p[3]) / 255, (p[1] * p[3]) / 255, (p[2] * p[3]) / 255, p[3]];
      const near = (a, b) => premultiplied(a).every((v, i) => Math.abs(v - premultiplied(b)[i]) <= 64);
      for (let y = 0; y < 32; y++) {
        for (let x = 0; x < 32; x++) {
          check(
            near(px(x, y), px(31 - x, y)) && near(px(x, y), px(x, 31 - y)),
            `${color}: not symmetric at (${x},${y})`,
          );
        }
      }
      // The edges are smoothed: the ring's outer edge has partly covered pixels.
      const alphas = new Set(Array.from({ length: 32 }, (_, x) => px(x, 16)[3]));
      check(
        [...alphas].some((a) => a > 0 && a < 255),
        `${color}: the outer edge is not anti-aliased`,
      );
    }
  } finally {
    await context.close();
  }
}
