// Browser test of the built page: headless Chromium against the sidecar
// simulator. The page's own clock is driven by Playwright, so the 45 s
// readiness limit passes without waiting for it.
import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer, request } from "node:http";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const DIST = join(UI_DIR, "dist");
const RESULTS = join(UI_DIR, "test-results");
const SIDECAR_PORT = 47821;
const READY_LIMIT_MS = 45000;

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

const results = [];

function fail(message) {
  throw new Error(message);
}

function check(condition, message) {
  if (!condition) fail(message);
}

async function step(name, body) {
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok   ${name}`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`FAIL ${name}: ${error instanceof Error ? error.message : String(error)}`);
  }
}

function findChromium() {
  if (existsSync("/usr/bin/chromium")) return "/usr/bin/chromium";
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    return fail("chromium not found (expected /usr/bin/chromium or chromium on PATH)");
  }
}

/** Serves exactly the files of dist/, "/" as index.html, nothing outside it. */
async function startStaticServer() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(DIST, path === "/" ? "index.html" : path));
    if (!file.startsWith(DIST + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return server;
}

function probeSidecar() {
  return new Promise((resolvePromise) => {
    const req = request({ host: "127.0.0.1", port: SIDECAR_PORT, path: "/status", method: "GET" }, (res) => {
      res.resume();
      resolvePromise(true);
    });
    req.on("error", () => resolvePromise(false));
    req.end();
  });
}

function simulatorBinary() {
  const binary = process.env.KESTROVA_SIDECAR_SIM;
  check(binary, "KESTROVA_SIDECAR_SIM is not set (path of the built sidecar simulator)");
  check(existsSync(binary), `sidecar simulator not found at ${binary}`);
  return binary;
}

async function startSimulator(origin) {
  const binary = simulatorBinary();
  const child = spawn(binary, [], {
    env: { ...process.env, KSIM_ALLOW_ORIGINS: origin },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const exited = once(child, "exit");
  for (let attempt = 0; attempt < 100; attempt++) {
    if (await probeSidecar()) return { child, exited };
    if (child.exitCode !== null) fail(`sidecar simulator exited with code ${child.exitCode}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  child.kill("SIGKILL");
  return fail("sidecar simulator did not listen within 10 s");
}

async function stopSimulator(sim) {
  if (!sim || sim.child.exitCode !== null) return;
  sim.child.kill("SIGTERM");
  const timer = setTimeout(() => sim.child.kill("SIGKILL"), 3000);
  await sim.exited;
  clearTimeout(timer);
}

async function screenshot(page, name) {
  const path = join(RESULTS, `${name}.png`);
  await page.screenshot({ path });
  console.log(`     screenshot ${path}`);
}

/** Runs the page's fake clock on in small slices until the condition holds. */
async function runClockUntil(page, condition, { sliceMs = 250, maxSlices = 80 } = {}) {
  for (let slice = 0; slice < maxSlices; slice++) {
    if (await condition()) return;
    await page.clock.runFor(sliceMs);
    // Let real network answers (refused connections) reach the page between slices.
    await new Promise((r) => setTimeout(r, 20));
  }
  if (!(await condition())) fail("condition not reached while running the page clock");
}

async function main() {
  check(existsSync(join(DIST, "index.html")), "ui/dist/index.html is missing: run `npm run build` first");
  simulatorBinary();
  mkdirSync(RESULTS, { recursive: true });
  check(!(await probeSidecar()), `something already answers on 127.0.0.1:${SIDECAR_PORT}`);

  const server = await startStaticServer();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
  const newPage = async () => {
    const context = await browser.newContext({ viewport: { width: 480, height: 680 }, locale: "en-US" });
    return { context, page: await context.newPage() };
  };
  let sim = null;

  try {
    await step("built document loads one script and one style sheet from /assets", async () => {
      const html = readFileSync(join(DIST, "index.html"), "utf8");
      const scripts = [...html.matchAll(/<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/g)];
      const sheets = [...html.matchAll(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/g)];
      check(scripts.length === 1, "expected exactly one module script tag with crossorigin");
      check(sheets.length === 1, "expected exactly one style sheet link with crossorigin");
      check(html.indexOf("<style>") < html.indexOf(scripts[0][0]), "inline style block must come before the script");
    });

    const { context: readyContext, page } = await newPage();
    await step("boot screen shows while the sidecar is not answering", async () => {
      await page.goto(origin + "/");
      await page.locator("#boot-screen").waitFor({ state: "visible" });
      const label = await page.locator("#boot-label").textContent();
      check(label === "Starting server…", `boot label is ${JSON.stringify(label)}`);
      const iconWidth = await page.locator(".boot-logo").evaluate((img) => img.naturalWidth);
      check(iconWidth > 0, "the boot logo /icon.png did not load");
      await page.waitForTimeout(600);
      check(await page.locator("#boot-screen").isVisible(), "boot screen vanished without a sidecar");
      await screenshot(page, "1-boot-screen");
    });

    await step("navigation bar once the simulator answers /status", async () => {
      sim = await startSimulator(origin);
      await page.locator("#boot-screen").waitFor({ state: "detached", timeout: 10000 });
      await page.locator("nav.sidebar").waitFor({ state: "visible" });
      check((await page.locator("nav.sidebar .nav-item").count()) === 3, "expected three navigation buttons");
      // Nothing is stored, so the tabs are locked and Settings is open.
      check(await page.locator(".nav-item.locked").count() === 2, "the two tabs should be locked");
      check(await page.locator(".view .topbar-title").textContent() === "Settings", "Settings view should be shown");
      await screenshot(page, "2-ready");
    });
    await readyContext.close();
    await stopSimulator(sim);
    sim = null;

    const { context: errorContext, page: errorPage } = await newPage();
    await step("sidecar-error screen after 45 s without a sidecar", async () => {
      check(!(await probeSidecar()), "simulator still answers");
      await errorPage.clock.install();
      await errorPage.goto(origin + "/");
      await errorPage.locator("#boot-screen").waitFor({ state: "visible" });
      await errorPage.clock.runFor(READY_LIMIT_MS - 1000);
      check(!(await errorPage.locator(".sidecar-error").isVisible()), "error screen before the limit");
      await runClockUntil(errorPage, () => errorPage.locator(".sidecar-error").isVisible());
      await errorPage.clock.runFor(400);
      check((await errorPage.locator("#boot-screen").count()) === 0, "boot screen not removed");
      const title = await errorPage.locator(".sidecar-error-title").textContent();
      check(title === "Failed to start server", `title is ${JSON.stringify(title)}`);
      check((await errorPage.locator(".sidecar-error-desc br").count()) === 1, "description should have two lines");
      check((await errorPage.locator("nav.sidebar").count()) === 0, "navigation bar must not show with the error");
      await screenshot(errorPage, "3-sidecar-error");
    });

    await step("Restart reloads the page and waits again with a fresh limit", async () => {
      await Promise.all([errorPage.waitForEvent("load"), errorPage.locator(".sidecar-retry-btn").click()]);
      await errorPage.locator("#boot-screen").waitFor({ state: "visible" });
      check((await errorPage.locator(".sidecar-error").count()) === 0, "error screen survived the reload");
      await errorPage.clock.runFor(2000);
      check(await errorPage.locator("#boot-screen").isVisible(), "boot screen should stay within the new limit");
      await screenshot(errorPage, "4-restarted");
      // After a reload no host event comes; the /status probe alone makes the page ready.
      sim = await startSimulator(origin);
      // The navigation bar is drawn under the boot screen from the start; the view mounts only when ready.
      await runClockUntil(errorPage, async () => (await errorPage.locator("main.main .view").count()) === 1);
      await errorPage.clock.runFor(400);
      check((await errorPage.locator("#boot-screen").count()) === 0, "boot screen not removed after the reload");
      await screenshot(errorPage, "5-ready-after-restart");
    });
    await errorContext.close();
  } finally {
    await stopSimulator(sim).catch(() => {});
    await browser.close().catch(() => {});
    server.close();
  }
}

try {
  await main();
} catch (error) {
  results.push({ name: "set-up", ok: false });
  console.log(`FAIL set-up: ${error instanceof Error ? error.message : String(error)}`);
}
const passed = results.filter((r) => r.ok).length;
const failed = results.length - passed;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
