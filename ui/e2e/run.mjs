// Browser test of the built page: headless Chromium against the sidecar
// simulator. The page's own clock is driven by Playwright, so the 45 s
// readiness limit passes without waiting for it.
import { readFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { checkBadgePixels } from "./badgePixels.mjs";
import {
  DIST,
  SIDECAR_ORIGIN,
  SIDECAR_PORT,
  check,
  fail,
  findChromium,
  probeSidecar,
  runClockUntil,
  runSuite,
  screenshot,
  simulatorBinary,
  startSimulator,
  startStaticServer,
  step,
  stopSimulator,
} from "./harness.mjs";

const READY_LIMIT_MS = 45000;

/** The simulator's own view of its link, from GET /status. */
function simulatorLink() {
  return new Promise((resolvePromise, reject) => {
    const req = request({ host: "127.0.0.1", port: SIDECAR_PORT, path: "/status", method: "GET" }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (body += chunk));
      res.on("end", () => resolvePromise(JSON.parse(body).link));
    });
    req.on("error", reject);
    req.end();
  });
}

// Stands in for the host's bridge in a plain browser: the two secret commands
// seal and open a password reversibly, everything else answers null.
const FAKE_HOST = () => {
  const SEAL = "sealed:";
  window.__KESTROVA_BRIDGE__ = { key: "e2e" };
  window.webkit = {
    messageHandlers: {
      kestrova: {
        postMessage: async ({ cmd, args }) => {
          if (cmd === "encrypt_secret") return { ok: true, value: btoa(SEAL + encodeURIComponent(args.plaintext)) };
          if (cmd === "decrypt_secret") {
            const text = atob(args.ciphertext);
            if (!text.startsWith(SEAL)) return { ok: false, error: "not sealed" };
            return { ok: true, value: decodeURIComponent(text.slice(SEAL.length)) };
          }
          if (cmd === "plugin:event|listen") return { ok: true, value: 1 };
          return { ok: true, value: null };
        },
      },
    },
  };
};

const DEMO_EMAIL = "demo@kestrova.test";
const DEMO_PASSWORD = "demo-password";

// Without the host the stored password cannot be unsealed, so the page signs in with it as stored.
const DEMO_LOGIN = JSON.stringify({ username: DEMO_EMAIL, password: DEMO_PASSWORD });

// The simulator's link moves on in real time while the page's clock is the test's: each
// poll must land inside one stage, so a stage is long enough that a busy machine (a
// screenshot, a slow answer) cannot carry the link past the stage the test expects.
const STAGE_MS = 1500;
const STAGE_MARGIN_MS = 400;
const POLL_MS = 5000;

/** Lets the simulator's link move on a stage in real time, then lets the page poll once. */
async function nextPoll(page) {
  await new Promise((r) => setTimeout(r, STAGE_MS + STAGE_MARGIN_MS));
  await page.clock.runFor(POLL_MS);
}

async function textOf(page, selector) {
  return (await page.locator(selector).first().textContent()) ?? "";
}

/**
 * A whole connection as a user makes it: a click dials, the card shows the stages as the
 * simulator's link comes up, then the interfaces and the ping, then Disconnect takes it down.
 * The page's clock is Playwright's, so each poll happens when the test says.
 */
async function wholeConnection(page, { name, dial, shots }) {
  await dial();
  await page.locator(".vpn-card--dialing").waitFor();
  check((await page.locator(".vpn-progress-step.active").textContent()) === "Stage 1", "dial should start at stage 1");
  check((await page.locator(".vpn-card-wrap .vpn-name").textContent()) === name, "card should name the device");
  await nextPoll(page);
  await page.locator(".vpn-progress-step.active", { hasText: "Stage 2" }).waitFor();
  await screenshot(page, `${shots}-1-dialing`);

  await nextPoll(page);
  await page.locator(".vpn-card--connected").waitFor();
  await page.locator(".vpn-ping:not(.ping-wait)").waitFor();
  const chips = await page.locator(".vpn-iface .vpn-iface-name").allTextContents();
  check(JSON.stringify(chips) === JSON.stringify(["vpn", "lan0", "wwan0"]), `chips are ${JSON.stringify(chips)}`);
  check(
    (await textOf(page, ".vpn-iface.iface-lan em")) === "192.168.1.20",
    "lan0 should show its address without prefix",
  );
  check(/^\d+ ms$/.test(await textOf(page, ".vpn-ping")), "the ping should read in ms");
  await screenshot(page, `${shots}-2-connected`);

  await page.locator(".vpn-btn--disconnect").click();
  await page.locator(".vpn-card--disconnecting").waitFor();
  check((await textOf(page, ".vpn-detail")) === "Disconnecting...", "the disconnecting line should show");
  await screenshot(page, `${shots}-3-disconnecting`);
  await nextPoll(page);
  await page.locator(".vpn-card").waitFor({ state: "detached" });
  await screenshot(page, `${shots}-4-idle`);
}

const KEY_CHECK = SIDECAR_ORIGIN + "/hascertificate";

/**
 * The sidecar's answers to the page's key checks held back until the key's upload has been
 * answered, or for a second: the order in which a busy sidecar can answer them. A step that
 * uploads while the page's own checks are out then meets their late "no key" every time instead
 * of now and then.
 */
async function answerKeyChecksLate(page) {
  let uploadAnswered;
  const uploaded = new Promise((resolve) => (uploadAnswered = resolve));
  await page.route(SIDECAR_ORIGIN + "/uploadcertificate", async (route) => {
    await route.fulfill({ response: await route.fetch() });
    uploadAnswered();
  });
  await page.route(KEY_CHECK, async (route) => {
    const response = await route.fetch();
    await Promise.race([uploaded, new Promise((resolve) => setTimeout(resolve, 1000))]);
    await route.fulfill({ response });
  });
}

/** Counts the page's key checks from now on; `answered()` waits until one was sent and none is out. */
function watchKeyChecks(page) {
  let sent = 0;
  let settled = 0;
  const isCheck = (request) => request.url() === KEY_CHECK;
  page.on("request", (request) => (sent += isCheck(request) ? 1 : 0));
  const settle = (request) => (settled += isCheck(request) ? 1 : 0);
  page.on("requestfinished", settle);
  page.on("requestfailed", settle);
  return {
    async answered(limitMs = 10000) {
      for (const end = Date.now() + limitMs; sent === 0 || settled < sent;) {
        if (Date.now() > end) fail(`the page's key checks are not answered (${settled} of ${sent})`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
  };
}

/** A page signed in to the demo account with a key file, opening on the given tab. */
async function signedInPage(newPage, origin, startupScreen, favorites) {
  const { context, page } = await newPage();
  await context.addInitScript(
    ([login, screen, favs]) => {
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("prihlaseni", login);
      localStorage.setItem("startupScreen", screen);
      if (favs) localStorage.setItem("myfavorites", favs);
    },
    [DEMO_LOGIN, startupScreen, favorites ? JSON.stringify(favorites) : null],
  );
  page.setDefaultTimeout(10000);
  await page.clock.install();
  await page.goto(origin + "/");
  await page.clock.runFor(400);
  await page.locator("#boot-screen").waitFor({ state: "detached" });
  return { context, page };
}

async function main() {
  simulatorBinary();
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
      const scripts = [
        ...html.matchAll(/<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/g),
      ];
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
      check((await page.locator(".nav-item.locked").count()) === 2, "the two tabs should be locked");
      check((await page.locator(".view .topbar-title").textContent()) === "Settings", "Settings view should be shown");
      await screenshot(page, "2-ready");
    });
    await readyContext.close();
    await stopSimulator(sim);
    sim = null;

    const { context: errorContext, page: errorPage } = await newPage();
    const errorScreen = await step("sidecar-error screen after 45 s without a sidecar", async () => {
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

    await step(
      "Restart reloads the page and waits again with a fresh limit",
      async () => {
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
      },
      { after: errorScreen },
    );
    await errorContext.close();

    if (!sim) sim = await startSimulator(origin);
    const { context: userContext, page: user } = await newPage();
    await userContext.addInitScript(FAKE_HOST);
    const rowNames = () => user.locator(".device-item .device-name").allTextContents();

    const signedIn = await step("sign in with the demo account and upload a key in Settings", async () => {
      const keyChecks = watchKeyChecks(user);
      await answerKeyChecksLate(user);
      await user.goto(origin + "/");
      await user.locator(".settings-body").waitFor({ state: "visible", timeout: 10000 });
      // The page asks for the key as Settings shows (for the navigation bar's lock and for the
      // badge); an answer that comes after the upload's takes the badge back, as it must.
      await keyChecks.answered();
      await user.locator('input[type="file"]').setInputFiles({
        name: "key.zip",
        mimeType: "application/zip",
        buffer: Buffer.from("PK\u0003\u0004 demo key"),
      });
      await user.locator(".cert-badge.ok").waitFor({ timeout: 5000 });
      await user.getByPlaceholder("user@example.com").fill(DEMO_EMAIL);
      await user.getByPlaceholder("••••••••").fill(DEMO_PASSWORD);
      await user.locator(".settings-save-btn").click();
      await user.locator(".settings-save-btn.saved").waitFor({ timeout: 5000 });
      await user.locator(".nav-item.locked").first().waitFor({ state: "detached", timeout: 5000 });
      const stored = await user.evaluate(() => JSON.parse(localStorage.getItem("prihlaseni")));
      check(stored.username === DEMO_EMAIL, `stored user name is ${JSON.stringify(stored.username)}`);
      check(stored.password !== "" && !stored.password.includes(DEMO_PASSWORD), "the stored password is not plain");
      await screenshot(user, "6-settings-saved");
    });

    const listed = await step(
      "the Devices view shows the demo account's groups and devices",
      async () => {
        await user.getByRole("button", { name: "Devices" }).click();
        await user.locator(".device-item").first().waitFor({ timeout: 10000 });
        const names = await rowNames();
        check(names.length === 9, `expected 9 devices, got ${JSON.stringify(names)}`);
        const headers = await user.locator(".group-header").allTextContents();
        for (const group of ["Plant North", "Line 1", "Plant South", "Warehouse"]) {
          check(
            headers.some((h) => h.startsWith(group)),
            `group ${group} missing from ${JSON.stringify(headers)}`,
          );
        }
        check((await user.locator(".group-header--d1").count()) === 1, "Line 1 is one level down");
        check((await user.locator(".status-text").textContent()) === "OFFLINE", "the link badge reads OFFLINE");
        check((await user.locator(".error-text").count()) === 0, "no error line");
        await screenshot(user, "7-devices");
      },
      { after: signedIn },
    );

    const searched = await step(
      "search filters as it is typed and clears",
      async () => {
        await user.locator(".search-input").fill("pump");
        check((await user.locator(".search-results-info").textContent()) === "2 devices", "two pump stations match");
        const names = await rowNames();
        check(names.join(",") === "Pump station 1,Pump station 2", `rows ${JSON.stringify(names)}`);
        await screenshot(user, "8-search");
        await user.locator(".search-clear").click();
        check((await rowNames()).length === 9, "clearing the search shows every device again");
      },
      { after: listed },
    );

    const starred = await step(
      "a star is no dial",
      async () => {
        const bench = user.locator(".device-item", { hasText: "Test bench" });
        await bench.getByRole("button", { name: "Toggle favorite" }).click();
        await user.waitForTimeout(300);
        check((await user.locator(".device-item.active").count()) === 0, "the star started a dial");
        check((await simulatorLink()) === "down", "the simulator saw a dial");
        await screenshot(user, "9-starred");
      },
      { after: searched },
    );

    await step(
      "a click on a device dials it",
      async () => {
        await user.locator(".device-item", { hasText: "Office gateway" }).click();
        await user.locator(".device-item.active").waitFor({ timeout: 5000 });
        check(
          (await user.locator(".device-item.active .device-name").textContent()) === "Office gateway",
          "active row",
        );
        check((await user.locator(".device-item.disabled").count()) === 8, "every other row is disabled");
        check((await user.locator(".device-item.disabled .star-btn").count()) === 0, "disabled rows have no star");
        check((await user.locator(".search-bar + .vpn-card-wrap + .view-body").count()) === 1, "the card's place");
        let link = "down";
        for (let i = 0; i < 50 && link === "down"; i++) {
          link = await simulatorLink();
          if (link === "down") await new Promise((r) => setTimeout(r, 100));
        }
        check(link === "dialing" || link === "up", `the simulator's link is ${link}`);
        await screenshot(user, "10-dialing");
      },
      { after: starred },
    );
    await userContext.close();

    await stopSimulator(sim);

    sim = await startSimulator(origin, { KSIM_STAGE_MS: String(STAGE_MS), KSIM_CERTIFICATE: "1" });
    const favoritesPage = await signedInPage(newPage, origin, "favorites", [
      { name: "Pump 1", openhash: "h1", cesta: "", ip: "10.20.0.1" },
    ]);
    await step("a whole connection from the favourites view", async () => {
      const { page } = favoritesPage;
      await page.locator(".add-input").fill("Gate");
      await page.locator(".add-input").press("Enter");
      await page.locator(".add-input").fill("10.20.0.7");
      await page.locator(".add-btn").click();
      check((await page.locator(".view-body .device-item").count()) === 2, "the typed entry should be listed");
      await screenshot(page, "11-favorites");
      await wholeConnection(page, {
        name: "Gate",
        dial: () => page.locator(".device-item", { hasText: "Gate" }).click(),
        shots: "12-favorites",
      });
      const stored = await page.evaluate(() => localStorage.getItem("myfavorites"));
      check(
        stored === '[{"name":"Pump 1","openhash":"h1","cesta":"","ip":"10.20.0.1"},{"name":"Gate","ip":"10.20.0.7"}]',
        `stored favourites are ${stored}`,
      );
    });
    await favoritesPage.context.close();

    const devicesPage = await signedInPage(newPage, origin, "devices");
    await step("a whole connection from the Devices view", async () => {
      const { page } = devicesPage;
      const lines = [];
      page.on("console", (message) => lines.push(message.text()));
      await page.locator(".device-item", { hasText: "Office gateway" }).waitFor();
      await wholeConnection(page, {
        name: "Office gateway",
        dial: () => page.locator(".device-item", { hasText: "Office gateway" }).click(),
        shots: "13-devices",
      });
      for (const line of ["[DevicesView] dialing → connected (O=1 P=1)", "[DevicesView] disconnecting → idle (P=0)"]) {
        check(lines.includes(line), `console line missing: ${line}`);
      }
      check(
        lines.some((line) => line.startsWith("[VPN poll] O=1 P=1 ifaces=[tun0, lan0, wwan0]")),
        "poll line missing",
      );
    });
    await devicesPage.context.close();

    await step("taskbar badge pixels drawn in a real canvas", () => checkBadgePixels(browser, check));
  } finally {
    await stopSimulator(sim).catch(() => {});
    await browser.close().catch(() => {});
    server.close();
  }
}

await runSuite(main);
