// Shared pieces of the browser tests: a tally of named steps, the built page served from dist/,
// the sidecar simulator as a child process, and screenshots into test-results/.
import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer, request } from "node:http";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const DIST = join(UI_DIR, "dist");
export const RESULTS = join(UI_DIR, "test-results");
export const SIDECAR_PORT = 47821;
export const SIDECAR_ORIGIN = `http://127.0.0.1:${SIDECAR_PORT}`;

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

const results = [];

export function fail(message) {
  throw new Error(message);
}

export function check(condition, message) {
  if (!condition) fail(message);
}

/**
 * Runs a named step and answers its outcome. A step given `after` (an earlier step's outcome, or
 * a list of them) builds on what those left behind: when one of them did not pass, it is skipped
 * instead of running into its own time-outs.
 */
export async function step(name, body, { after = [] } = {}) {
  const missing = [after].flat().find((earlier) => !earlier.ok);
  if (missing) {
    results.push({ name, ok: false, skipped: true });
    console.log(`SKIP ${name}: "${missing.name}" did not pass`);
    return { name, ok: false };
  }
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok   ${name}`);
    return { name, ok: true };
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`FAIL ${name}: ${error instanceof Error ? error.message : String(error)}`);
    return { name, ok: false };
  }
}

/** Runs the suite's body, then prints the tally and exits with its verdict. */
export async function runSuite(body) {
  try {
    await body();
  } catch (error) {
    results.push({ name: "set-up", ok: false });
    console.log(`FAIL set-up: ${error instanceof Error ? error.message : String(error)}`);
  }
  const passed = results.filter((r) => r.ok).length;
  const skipped = results.filter((r) => r.skipped).length;
  const failed = results.length - passed - skipped;
  console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
  process.exit(failed === 0 && skipped === 0 && passed > 0 ? 0 : 1);
}

export function findChromium() {
  if (existsSync("/usr/bin/chromium")) return "/usr/bin/chromium";
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    return fail("chromium not found (expected /usr/bin/chromium or chromium on PATH)");
  }
}

/** Serves exactly the files of dist/, "/" as index.html, nothing outside it. */
export async function startStaticServer() {
  check(existsSync(join(DIST, "index.html")), "ui/dist/index.html is missing: run `npm run build` first");
  mkdirSync(RESULTS, { recursive: true });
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

export function probeSidecar() {
  return new Promise((resolvePromise) => {
    const req = request({ host: "127.0.0.1", port: SIDECAR_PORT, path: "/status", method: "GET" }, (res) => {
      res.resume();
      resolvePromise(true);
    });
    req.on("error", () => resolvePromise(false));
    req.end();
  });
}

export function simulatorBinary() {
  const binary = process.env.KESTROVA_SIDECAR_SIM;
  check(binary, "KESTROVA_SIDECAR_SIM is not set (path of the built sidecar simulator)");
  check(existsSync(binary), `sidecar simulator not found at ${binary}`);
  return binary;
}

/** Starts the simulator with the page's origin allowed and `env` added; resolves once it answers. */
export async function startSimulator(origin, env = {}) {
  const binary = simulatorBinary();
  const child = spawn(binary, [], {
    env: { ...process.env, KSIM_ALLOW_ORIGINS: origin, ...env },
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

export async function stopSimulator(sim) {
  if (!sim || sim.child.exitCode !== null) return;
  sim.child.kill("SIGTERM");
  const timer = setTimeout(() => sim.child.kill("SIGKILL"), 3000);
  await sim.exited;
  clearTimeout(timer);
}

export async function screenshot(page, name) {
  const path = join(RESULTS, `${name}.png`);
  await page.screenshot({ path });
  console.log(`     screenshot ${path}`);
}

/** Runs the page's fake clock on in small slices until the condition holds. */
export async function runClockUntil(page, condition, { sliceMs = 250, maxSlices = 80 } = {}) {
  for (let slice = 0; slice < maxSlices; slice++) {
    if (await condition()) return;
    await page.clock.runFor(sliceMs);
    // Let real network answers (refused connections) reach the page between slices.
    await new Promise((r) => setTimeout(r, 20));
  }
  if (!(await condition())) fail("condition not reached while running the page clock");
}
