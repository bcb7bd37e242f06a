// The page's look in a real browser: every screen and state in the fixed 480 by 680 window, in
// each of the three languages, against the sidecar simulator. Each state is saved as a
// screenshot for a person to look at, and checked for the few computed values the look depends
// on and for text that leaves its box or the window. No pixel-exact golden images.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import {
  SIDECAR_ORIGIN,
  SIDECAR_PORT,
  check,
  findChromium,
  probeSidecar,
  runClockUntil,
  runSuite,
  screenshot,
  startSimulator,
  startStaticServer,
  step,
  stopSimulator,
} from "./harness.mjs";

const LANGS = ["cs", "en", "de"];
const WINDOW = { width: 480, height: 680 };
const READY_LIMIT_MS = 45000;
const POLL_MS = 5000;

const DEMO_LOGIN = JSON.stringify({ username: "demo@kestrova.test", password: "demo-password" });
const LONG_NAME = "Compressor station controller with a very long name in hall four";

const WHITE = "rgb(255, 255, 255)";
const MUTED = "rgba(255, 255, 255, 0.42)";
const PRIMARY = "rgb(0, 132, 200)";
const ONLINE = "rgb(34, 197, 94)";
const GROUND = "rgb(7, 8, 13)";

// The cloud's answer for the demo account: devices at the top level, groups four deep (the
// fourth level must look like the third), a name too long for the card, and enough rows that
// the list has to scroll.
function cloudItems() {
  const box = (path, name, ip, online) => ({
    type: "box",
    path,
    name,
    link: `link-${ip}`,
    ip,
    status: online ? "1" : "0",
  });
  const items = [
    box("Acme", "Office gateway", "10.1.0.1", true),
    box("Acme", LONG_NAME, "10.1.0.2", true),
    box("Acme||Plant North", "Pump station 1", "10.1.1.1", true),
    box("Acme||Plant North", "Pump station 2", "10.1.1.2", false),
    box("Acme||Plant North||Line 1", "Press controller", "10.1.2.1", true),
    box("Acme||Plant North||Line 1||Cell A", "Welding robot", "10.1.3.1", true),
    box("Acme||Plant North||Line 1||Cell A||Station 7", "Torque sensor", "10.1.4.1", false),
  ];
  for (let n = 1; n <= 18; n++) items.push(box("Acme||Warehouse", `Shelf scanner ${n}`, `10.1.9.${n}`, n % 3 !== 0));
  return [items];
}

/** Computed values of the first element that matches, optionally of a pseudo-element. */
function css(page, selector, props, pseudo = null) {
  return page
    .locator(selector)
    .first()
    .evaluate(
      (el, [props, pseudo]) => {
        const style = getComputedStyle(el, pseudo);
        return Object.fromEntries(props.map((p) => [p, style.getPropertyValue(p)]));
      },
      [props, pseudo],
    );
}

function box(page, selector) {
  return page
    .locator(selector)
    .first()
    .evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    });
}

function expectStyle(actual, expected, what) {
  for (const [prop, value] of Object.entries(expected)) {
    check(
      actual[prop] === value,
      `${what}: ${prop} is ${JSON.stringify(actual[prop])}, expected ${JSON.stringify(value)}`,
    );
  }
}

/**
 * The same once a transition has had time to end. A fixed wait would do on an idle machine; on a
 * busy one a 0.3 s transition can still be running after it.
 */
async function expectSettled(page, selector, expected, what) {
  const props = Object.keys(expected);
  const matches = (actual) => props.every((p) => actual[p] === expected[p]);
  let actual = await css(page, selector, props);
  for (const end = Date.now() + 3000; !matches(actual) && Date.now() < end;) {
    await new Promise((r) => setTimeout(r, 50));
    actual = await css(page, selector, props);
  }
  expectStyle(actual, expected, what);
}

/**
 * What a person would see as broken: an element that leaves the window sideways, text that runs
 * out of its element (unless the element cuts it with an ellipsis on purpose), a list whose shown
 * option is wider than the list, and icons that are not drawn in the current colour.
 */
function audit(page) {
  return page.evaluate(() => {
    const found = [];
    const name = (el) =>
      el.tagName.toLowerCase() +
      (el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\s+/).join(".") : "");
    const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    for (const el of document.querySelectorAll("#root *")) {
      if (!visible(el)) continue;
      const r = el.getBoundingClientRect();
      if (r.right > innerWidth + 0.5 || r.left < -0.5)
        found.push(`${name(el)} leaves the window (${r.left}..${r.right})`);
      const style = getComputedStyle(el);
      const text = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      if (text.length > 0 && style.textOverflow !== "ellipsis") {
        const range = document.createRange();
        range.selectNodeContents(el);
        const t = range.getBoundingClientRect();
        if (t.right > r.right + 1 || t.left < r.left - 1 || (style.overflow !== "visible" && t.bottom > r.bottom + 1)) {
          found.push(`${name(el)} text "${el.textContent.trim().slice(0, 40)}" runs out of its box`);
        }
      }
      if (el.tagName === "SELECT") {
        const probe = document.createElement("span");
        probe.style.font = style.font;
        probe.style.letterSpacing = style.letterSpacing;
        probe.style.position = "absolute";
        probe.style.whiteSpace = "pre";
        probe.textContent = el.selectedOptions[0]?.textContent ?? "";
        document.body.append(probe);
        const needed = probe.getBoundingClientRect().width;
        probe.remove();
        const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (needed > room) found.push(`${name(el)} option "${probe.textContent}" needs ${needed} px of ${room}`);
      }
      if (el.tagName === "svg" && !el.closest(".sidecar-error") && el.getAttribute("stroke") !== "currentColor") {
        found.push(`${name(el)} is not stroked in currentColor`);
      }
    }
    return found;
  });
}

async function expectClean(page, what) {
  const found = await audit(page);
  check(found.length === 0, `${what}: ${found.join("; ")}`);
}

/** The frame's fixed geometry and base rules, true on every screen. */
async function expectFrame(page) {
  expectStyle(
    await css(page, "body", ["background-color", "overflow", "user-select", "font-family"]),
    {
      "background-color": GROUND,
      overflow: "hidden",
      "user-select": "none",
      "font-family": '-apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
    },
    "body",
  );
  const sidebar = await box(page, ".sidebar");
  const main = await box(page, ".main");
  check(
    sidebar.width === 54 && sidebar.height === 680,
    `sidebar is ${sidebar.width}x${sidebar.height}, expected 54x680`,
  );
  check(main.left === 54 && main.width === 426, `main spans ${main.left}+${main.width}, expected 54+426`);
  const app = await css(page, ".app", ["background-image", "background-size"]);
  check(
    app["background-image"].startsWith("radial-gradient(circle, rgba(255, 255, 255, 0.055) 1px"),
    `app ground is ${app["background-image"]}`,
  );
  check(app["background-size"] === "22px 22px", `dot grid tile is ${app["background-size"]}`);
  const body = await page.locator(".view-body").evaluate((el) => ({
    overflowY: getComputedStyle(el).overflowY,
    scrollbar: el.offsetWidth - el.clientWidth,
    page: document.scrollingElement.scrollHeight,
  }));
  check(
    body.overflowY === "auto" && body.scrollbar === 0,
    `view body scrolls with ${body.scrollbar} px of scroll bar (${body.overflowY})`,
  );
  check(body.page === 680, `the page itself is ${body.page} px high`);
}

/** The status and ping the page is told, whatever the simulator's own link does. */
const link = {
  reset() {
    Object.assign(this, { O: 0, P: 0, N: {}, deviceIp: "", ms: null });
  },
};
link.reset();

function holdLink(page, origin, state) {
  const answer = (route, body) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      headers: { "Access-Control-Allow-Origin": origin, Vary: "Origin" },
      body: JSON.stringify(body),
    });
  return Promise.all([
    page.route(SIDECAR_ORIGIN + "/ping", (route) =>
      answer(route, { O: state.O, P: state.P, N: JSON.stringify(state.N), deviceIp: state.deviceIp }),
    ),
    page.route(SIDECAR_ORIGIN + "/device-ping", (route) => answer(route, { ms: state.ms })),
  ]);
}

async function main() {
  check(!(await probeSidecar()), `something already answers on 127.0.0.1:${SIDECAR_PORT}`);
  const server = await startStaticServer();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
  const fixtureDir = mkdtempSync(join(tmpdir(), "kestrova-visual-"));
  const devicesFile = join(fixtureDir, "devices.json");
  writeFileSync(devicesFile, JSON.stringify(cloudItems()));
  let sim = null;

  /** A fresh browser profile with the given web storage, opened on the page. */
  const open = async (storage = {}, { clock = false, before = async () => {} } = {}) => {
    const context = await browser.newContext({
      viewport: WINDOW,
      locale: "en-US",
      storageState: {
        cookies: [],
        origins: [{ origin, localStorage: Object.entries(storage).map(([name, value]) => ({ name, value })) }],
      },
    });
    const page = await context.newPage();
    if (clock) await page.clock.install();
    await before(page);
    await page.goto(origin + "/");
    return { context, page };
  };
  const ready = async (page) => {
    await page.locator("#boot-screen").waitFor({ state: "detached", timeout: 10000 });
    await page.locator("main.main .view").waitFor();
  };
  const restartSimulator = async (env) => {
    await stopSimulator(sim);
    sim = await startSimulator(origin, env);
  };

  try {
    for (const lang of LANGS) {
      await step(`boot screen (${lang})`, async () => {
        const { context, page } = await open({ lang });
        await page.locator(".boot-logo").evaluate((img) => img.decode());
        expectStyle(
          await css(page, "#boot-screen", ["background-color", "background-size", "z-index", "row-gap", "position"]),
          {
            "background-color": GROUND,
            "background-size": "22px 22px",
            "z-index": "9999",
            "row-gap": "18px",
            position: "fixed",
          },
          "boot screen",
        );
        // The engine keeps colours at 8 bits, so 0.045 comes back as 11/255.
        const dots = (await css(page, "#boot-screen", ["background-image"]))["background-image"];
        const alpha = Number(/^radial-gradient\(circle, rgba\(255, 255, 255, ([\d.]+)\) 1px/.exec(dots)?.[1]);
        check(Math.abs(alpha - 0.045) < 0.003, `boot dots ${dots}`);
        const glow = await css(page, "#boot-screen", ["background-image", "pointer-events"], "::before");
        check(glow["background-image"].includes("at 50% 45%"), `boot glow ${glow["background-image"]}`);
        check(
          (await box(page, ".boot-logo")).width === 72 && (await box(page, ".boot-spinner")).width === 28,
          "logo 72 px, spinner 28 px",
        );
        expectStyle(
          await css(page, ".boot-spinner path", [
            "animation-name",
            "animation-duration",
            "animation-timing-function",
            "animation-iteration-count",
          ]),
          {
            "animation-name": "spin",
            "animation-duration": "0.9s",
            "animation-timing-function": "linear",
            "animation-iteration-count": "infinite",
          },
          "boot spinner",
        );
        expectStyle(await css(page, ".boot-label", ["font-size"]), { "font-size": "11px" }, "boot label");
        await screenshot(page, `boot-${lang}`);
        await context.close();
      });
    }

    for (const lang of LANGS) {
      await step(`sidecar-error screen (${lang})`, async () => {
        const { context, page } = await open({ lang }, { clock: true });
        await page.clock.runFor(READY_LIMIT_MS - 1000);
        await runClockUntil(page, () => page.locator(".sidecar-error").isVisible());
        await page.clock.runFor(400);
        const error = await box(page, ".sidecar-error");
        check(error.width === 480 && error.height === 680, `error screen is ${error.width}x${error.height}`);
        expectStyle(
          await css(page, ".sidecar-error-title", ["font-size", "font-weight"]),
          { "font-size": "14px", "font-weight": "600" },
          "error title",
        );
        expectStyle(
          await css(page, ".sidecar-error-desc", ["max-width", "line-height"]),
          { "max-width": "280px", "line-height": "19.2px" },
          "error text",
        );
        expectStyle(
          await css(page, ".sidecar-retry-btn", ["background-color", "border-radius"]),
          { "background-color": PRIMARY, "border-radius": "8px" },
          "restart button",
        );
        await expectClean(page, "error screen");
        await screenshot(page, `sidecar-error-${lang}`);
        await context.close();
      });
    }

    sim = await startSimulator(origin);

    await step("boot screen fades over 0.3 s and is gone after 320 ms", async () => {
      const { context, page } = await open(
        { lang: "en" },
        {
          before: (page) =>
            page.addInitScript(() => {
              // Notes when the fade starts and when the boot screen leaves the document.
              const marks = (window.__bootMarks = {});
              new MutationObserver(() => {
                const boot = document.getElementById("boot-screen");
                if (boot && boot.style.opacity === "0" && marks.fade === undefined) {
                  marks.fade = performance.now();
                  marks.transition = getComputedStyle(boot).transition;
                }
                if (!boot && marks.fade !== undefined && marks.gone === undefined) marks.gone = performance.now();
              }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
            }),
        },
      );
      await page.waitForFunction(() => window.__bootMarks.gone !== undefined);
      const marks = await page.evaluate(() => window.__bootMarks);
      check(marks.transition === "opacity 0.3s", `fade is ${JSON.stringify(marks.transition)}`);
      // The fade is noted once the task that started it has ended, which on a busy machine may be
      // tens of ms later, so only a removal far too early or too late is a fault here; the exact
      // 320 ms are the unit tests' (fake clock).
      const shown = marks.gone - marks.fade;
      check(shown >= 150 && shown < 1000, `boot screen removed ${shown} ms after the fade began`);
      await context.close();
    });

    for (const lang of LANGS) {
      const { context, page } = await open({ lang });
      await step(`Settings, first run: locked tabs (${lang})`, async () => {
        await ready(page);
        await expectFrame(page);
        const tabs = page.locator(".sidebar-nav .nav-item");
        check((await tabs.count()) === 2, "two tabs");
        for (let i = 0; i < 2; i++) {
          expectStyle(
            await css(page, `.sidebar-nav .nav-item >> nth=${i}`, ["opacity", "cursor"]),
            { opacity: "0.3", cursor: "not-allowed" },
            `locked tab ${i}`,
          );
        }
        expectStyle(
          await css(page, ".sidebar > .nav-item.active", ["opacity", "background-image", "color", "box-shadow"]),
          {
            opacity: "1",
            "background-image": "linear-gradient(135deg, rgb(0, 132, 200), rgb(0, 106, 163))",
            color: WHITE,
            "box-shadow": "rgba(0, 132, 200, 0.35) 0px 2px 16px 0px",
          },
          "active settings button",
        );
        check((await box(page, ".sidebar > .nav-item svg")).width === 20, "nav icons are 20 px");
        await page.locator(".cert-badge.missing").waitFor();
        check((await box(page, ".sc-head-icon svg")).width === 14, "card icons are 14 px");
        expectStyle(
          await css(page, ".cert-upload-btn .cert-dot", ["display"]),
          { display: "none" },
          "dot in the upload button",
        );
        expectStyle(
          await css(page, ".settings-select-inline", ["width", "text-align"]),
          { width: "130px", "text-align": "center" },
          "inline list",
        );
        const head = await css(page, ".sc-head", ["background-image", "height"], "::before");
        check(
          head["background-image"].includes("rgba(0, 132, 200, 0.25)") && head.height === "1px",
          `card top line ${head["background-image"]}`,
        );
        await expectClean(page, "Settings");
        await screenshot(page, `settings-first-run-${lang}`);
      });

      await step(`Settings, saved form (${lang})`, async () => {
        await page.locator("#settings-username").fill("demo@kestrova.test");
        await page.locator("#settings-password").fill("demo-password");
        await page.locator(".settings-save-btn").click();
        await page.locator(".settings-save-btn.saved").waitFor();
        await page.mouse.move(5, 300); // off the button, so that its hover shadow goes
        await expectSettled(
          page,
          ".settings-save-btn",
          {
            "background-image": "linear-gradient(135deg, rgb(22, 163, 74), rgb(21, 128, 61))",
            "box-shadow": "rgba(34, 197, 94, 0.3) 0px 2px 12px 0px",
          },
          "saved button",
        );
        await expectClean(page, "saved form");
        await screenshot(page, `settings-saved-${lang}`);
      });

      await step(`Settings, upload error and developer card (${lang})`, async () => {
        await page
          .locator('input[type="file"]')
          .setInputFiles({ name: "key.zip", mimeType: "application/zip", buffer: Buffer.alloc(0) });
        await page.locator(".cert-error").waitFor();
        expectStyle(
          await css(page, ".cert-error", ["color", "font-size"]),
          { color: "rgb(239, 68, 68)", "font-size": "11px" },
          "upload error",
        );
        for (let click = 0; click < 5; click++) await page.locator(".about-version").click();
        await page.locator(".toggle-switch").nth(1).click();
        await page.locator(".toggle-switch.on").waitFor();
        await expectSettled(
          page,
          ".toggle-switch.on .toggle-knob",
          { transform: "matrix(1, 0, 0, 1, 14, 0)" },
          "knob of a switch that is on",
        );
        await page.locator(".view-body").evaluate((el) => el.scrollTo(0, el.scrollHeight));
        await expectClean(page, "developer card");
        await screenshot(page, `settings-developer-${lang}`);
      });
      await context.close();
    }

    await restartSimulator({ KSIM_CERTIFICATE: "1", KSIM_DEVICES: devicesFile });
    const signedIn = (lang) => ({ lang, prihlaseni: DEMO_LOGIN });

    await step("Devices, loading the list", async () => {
      let release;
      const held = new Promise((r) => (release = r));
      const { context, page } = await open(signedIn("en"), {
        before: (page) =>
          page.route(SIDECAR_ORIGIN + "/cloud/getClient", async (route) => {
            await held;
            await route.continue();
          }),
      });
      await ready(page);
      await page.locator(".loading-cloud").waitFor();
      expectStyle(
        await css(page, ".loading-spinner", ["animation-name", "animation-duration", "color", "width"]),
        {
          "animation-name": "vpn-spin",
          "animation-duration": "0.9s",
          color: PRIMARY,
          width: "36px",
        },
        "loading spinner",
      );
      await screenshot(page, "devices-loading");
      release();
      await page.locator(".device-item").first().waitFor();
      await context.close();
    });

    for (const lang of LANGS) {
      await step(`Devices, error line (${lang})`, async () => {
        const { context, page } = await open({
          lang,
          prihlaseni: JSON.stringify({ username: "demo@kestrova.test", password: "wrong" }),
        });
        await ready(page);
        await page.locator(".error-text").waitFor();
        expectStyle(
          await css(page, ".error-text", ["color", "background-color", "border-radius"]),
          {
            color: "rgb(239, 68, 68)",
            "background-color": "rgba(239, 68, 68, 0.08)",
            "border-radius": "7px",
          },
          "error line",
        );
        await expectClean(page, "error line");
        await screenshot(page, `devices-error-${lang}`);
        await context.close();
      });
    }

    for (const lang of LANGS) {
      const { context, page } = await open(signedIn(lang), { before: (page) => holdLink(page, origin, link) });
      link.reset();
      await step(`Devices, groups at every depth (${lang})`, async () => {
        await ready(page);
        await page.locator(".device-item").first().waitFor();
        await expectFrame(page);
        const bars = await page.locator(".group-header").evaluateAll((headers) =>
          headers.map((h) => {
            const s = getComputedStyle(h);
            return [s.borderLeftColor, s.color, s.fontSize, s.textTransform].join(" / ");
          }),
        );
        check(bars.length === 5, `expected five group headers, found ${bars.length}`);
        const [d0, d1, d2, d3] = bars.slice(0, 4);
        check(d0 === "rgb(0, 132, 200) / rgba(255, 255, 255, 0.75) / 10.5px / uppercase", `top-level bar ${d0}`);
        check(d1 === "rgb(14, 165, 165) / rgba(255, 255, 255, 0.65) / 10px / uppercase", `second-level bar ${d1}`);
        check(d2 === "rgb(124, 111, 224) / rgba(255, 255, 255, 0.55) / 10px / uppercase", `third-level bar ${d2}`);
        check(d3 === d2, `the fourth level (${d3}) should look like the third`);
        const lefts = [];
        for (const name of ["Office gateway", "Pump station 1", "Press controller", "Welding robot", "Torque sensor"]) {
          lefts.push((await box(page, `.device-item:has(.device-name:text-is("${name}"))`)).left);
        }
        check(
          lefts.every((left, i) => left === lefts[0] + 6 * i),
          `rows should step 6 px in per level: ${lefts.join(", ")}`,
        );
        expectStyle(
          await css(page, ".device-dot.on", ["background-color", "width"]),
          { "background-color": ONLINE, width: "6px" },
          "online dot",
        );
        await expectClean(page, "device list");
        await screenshot(page, `devices-groups-${lang}`);
      });

      await step(`Devices, a long list scrolls only its body (${lang})`, async () => {
        const fixed = async () =>
          [await box(page, ".topbar"), await box(page, ".search-bar")].map((b) => b.top).join(",");
        const before = await fixed();
        const scroller = page.locator(".view-body");
        const heights = await scroller.evaluate((el) => [el.scrollHeight, el.clientHeight]);
        check(heights[0] > heights[1], `the list (${heights[0]} px) should be taller than its body (${heights[1]} px)`);
        const body = await box(page, ".view-body");
        await page.mouse.move(body.left + 100, body.top + 100);
        await page.mouse.wheel(0, 3000);
        await page.waitForFunction(() => document.querySelector(".view-body").scrollTop > 0);
        check((await fixed()) === before, "the bars moved with the list");
        check(await page.evaluate(() => document.scrollingElement.scrollTop === 0), "the page itself scrolled");
        await screenshot(page, `devices-scrolled-${lang}`);
        await scroller.evaluate((el) => el.scrollTo(0, 0));
      });

      await step(`Devices, search with results and without (${lang})`, async () => {
        const empty = (await box(page, ".search-bar")).height;
        await page.locator(".search-input").fill("pump");
        await page.locator(".search-results-info").waitFor();
        const typed = (await box(page, ".search-bar")).height;
        check(typed === empty, `the search bar is ${empty} px high when empty and ${typed} px with its clear button`);
        check((await page.locator(".device-item").count()) === 2, "two pumps");
        check((await box(page, ".search-clear svg")).width === 13, "the clear cross is 13 px");
        await expectClean(page, "search");
        await screenshot(page, `devices-search-${lang}`);
        await page.locator(".search-input").fill("no such device");
        await page.waitForFunction(() => document.querySelectorAll(".device-item").length === 0);
        await expectClean(page, "search without results");
        await screenshot(page, `devices-search-none-${lang}`);
        await page.locator(".search-clear").click();
      });

      await step(`Devices, busy rows while dialling (${lang})`, async () => {
        const row = '.device-item:has(.device-name:text-is("Pump station 1"))';
        const dialled = '.device-item:has(.device-name:text-is("Office gateway"))';
        const idle = await css(page, row, ["border-color", "background-color"]);
        const idleHeight = (await box(page, row)).height;
        await page.locator(dialled).click();
        await page.locator(".device-item.active").waitFor();
        // The star goes from a busy row; the row, and the labels in it, stay where they were.
        const heights = [idleHeight, (await box(page, row)).height, (await box(page, dialled)).height];
        check(
          heights.every((h) => h === heights[0]),
          `rows are ${heights.join(", ")} px high (idle, busy, dialled)`,
        );
        expectStyle(
          await css(page, row, ["opacity", "pointer-events", "cursor"]),
          { opacity: "0.25", "pointer-events": "none", cursor: "default" },
          "disabled row",
        );
        check((await page.locator(`${row} .star-btn`).count()) === 0, "a disabled row shows no star");
        const r = await box(page, row);
        await page.mouse.move(r.left + r.width / 2, r.top + r.height / 2);
        await page.waitForTimeout(200); // past the 0.15 s hover transition, were there one
        expectStyle(await css(page, row, ["border-color", "background-color"]), idle, "disabled row under the pointer");
        const hit = await page.evaluate(
          ([x, y]) => Boolean(document.elementFromPoint(x, y)?.closest(".device-item")),
          [r.left + r.width / 2, r.top + r.height / 2],
        );
        check(!hit, "the pointer still reaches a disabled row");
        expectStyle(
          await css(page, ".device-item.active", ["border-color", "background-color"]),
          {
            "border-color": "rgba(0, 132, 200, 0.55)",
            "background-color": "rgba(0, 132, 200, 0.1)",
          },
          "active row",
        );
        await expectClean(page, "busy rows");
        await screenshot(page, `devices-busy-${lang}`);
      });

      await step(`the top bar is as high on every tab, so its title holds still (${lang})`, async () => {
        const bar = async () => [(await box(page, ".topbar")).height, (await box(page, ".topbar-title")).top];
        const devices = await bar();
        await page.locator(".sidebar-nav .nav-item").nth(1).click();
        await page.locator(".add-row").waitFor();
        const favourites = await bar();
        await page.locator(".sidebar > .nav-item").click();
        await page.locator(".settings-body").waitFor();
        const settings = await bar();
        const seen = [devices, favourites, settings].map(([h, top]) => `${h} px, title at ${top}`);
        check(
          seen.every((s) => s === seen[0]),
          `top bar on Devices, Favourites, Settings: ${seen.join("; ")}`,
        );
      });
      await context.close();
    }

    for (const lang of LANGS) {
      const { context, page } = await open(signedIn(lang), {
        clock: true,
        before: (page) => holdLink(page, origin, link),
      });
      link.reset();
      const poll = async (selector) => {
        await page.clock.runFor(POLL_MS);
        await page.locator(selector).waitFor();
      };
      const card = ".vpn-card";

      await step(`card, dialling at each stage (${lang})`, async () => {
        await ready(page);
        await page.locator(`.device-item:has(.device-name:text-is("${LONG_NAME}"))`).click();
        await page.locator(".vpn-card--dialing").waitFor();
        const pulse = await css(page, card, [
          "animation-name",
          "animation-duration",
          "animation-timing-function",
          "animation-iteration-count",
          "box-shadow",
        ]);
        expectStyle(
          pulse,
          {
            "animation-name": "vpn-pulse",
            "animation-duration": "1.6s",
            "animation-timing-function": "ease-in-out",
            "animation-iteration-count": "infinite",
          },
          "dialling card",
        );
        check(
          !pulse["box-shadow"].includes("inset"),
          `the pulse should stand in for the card's own shadow: ${pulse["box-shadow"]}`,
        );
        expectStyle(
          await css(page, ".vpn-name", ["color", "text-overflow", "white-space"]),
          { color: PRIMARY, "text-overflow": "ellipsis", "white-space": "nowrap" },
          "dialling name",
        );
        expectStyle(
          await css(page, ".vpn-progress .vpn-spinner", ["color", "animation-name"]),
          { color: PRIMARY, "animation-name": "vpn-spin" },
          "progress spinner",
        );
        const cancel = await box(page, ".vpn-btn--cancel");
        check(cancel.width === 30 && cancel.height === 30, `cancel button is ${cancel.width}x${cancel.height}`);
        for (const [stage, flags] of [
          [1, null],
          [2, { O: 1, P: 0 }],
          [3, { O: 0, P: 1 }],
        ]) {
          if (flags) {
            Object.assign(link, flags);
            await poll(`.vpn-progress-step.active:text-is("Stage ${stage}")`);
          }
          check((await page.locator(".vpn-progress-step").count()) === 3, "three stages");
          await expectSettled(page, ".vpn-progress-step.active", { color: PRIMARY, opacity: "1" }, `stage ${stage}`);
          if (stage > 1) await expectSettled(page, ".vpn-progress-step.done", { color: ONLINE }, "a finished stage");
          await expectClean(page, `stage ${stage}`);
          await screenshot(page, `card-dialing-${stage}-${lang}`);
        }
      });

      await step(`card, connected with chips and each ping class (${lang})`, async () => {
        Object.assign(link, { O: 1, P: 1, N: { tun0: "10.8.0.6/24" }, deviceIp: "10.1.0.2", ms: null });
        await poll(".vpn-card--connected .vpn-ifaces-loading");
        expectStyle(
          await css(page, ".vpn-ifaces-loading .vpn-spinner", ["color"]),
          { color: ONLINE },
          "spinner in a connected card",
        );
        expectStyle(await css(page, ".vpn-ping", ["color"]), { color: MUTED }, "ping while waiting");
        await page.waitForTimeout(250); // the card's 0.2 s change of ground
        await expectClean(page, "connected, no interfaces yet");
        await screenshot(page, `card-connected-loading-${lang}`);

        link.N = {
          tun0: "10.8.0.6/24",
          eth0: "192.168.1.20/24",
          lan0: "192.168.8.1/24",
          wg0: "10.9.0.2/24",
          ppp0: "10.7.0.1",
          wwan0: "100.64.0.7/10",
        };
        await poll(".vpn-ifaces");
        const chip = (n) =>
          css(page, `.vpn-iface >> nth=${n}`, ["color"]).then(() =>
            page
              .locator(".vpn-iface")
              .nth(n)
              .evaluate((el) => [
                el.className,
                getComputedStyle(el.querySelector(".vpn-iface-name")).color,
                getComputedStyle(el.querySelector("em")).color,
                getComputedStyle(el.querySelector("em")).fontStyle,
              ]),
          );
        const [vpnClass, vpnName, vpnValue] = await chip(0);
        check(
          vpnClass === "vpn-iface iface-tun" && vpnName === "rgb(96, 165, 250)" && vpnValue === "rgb(147, 197, 253)",
          `vpn chip ${vpnClass} ${vpnName} ${vpnValue}`,
        );
        const [plainClass, plainName, plainValue, plainStyle] = await chip(1);
        check(
          plainClass === "vpn-iface" && plainName === MUTED && plainValue === WHITE && plainStyle === "normal",
          `unclassed chip: ${plainClass} name ${plainName}, value ${plainValue} ${plainStyle}`,
        );

        for (const [ms, grade, colour] of [
          [14, "great", ONLINE],
          [50, "good", "rgb(132, 204, 22)"],
          [120, "ok", "rgb(245, 158, 11)"],
          [250, "bad", "rgb(239, 68, 68)"],
        ]) {
          link.ms = ms;
          await poll(`.vpn-ping.ping-${grade}`);
          expectStyle(await css(page, ".vpn-ping", ["color"]), { color: colour }, `ping-${grade}`);
          await expectClean(page, `ping-${grade}`);
          await screenshot(page, `card-connected-ping-${grade}-${lang}`);
        }

        // The long name gives way; the badge and the button keep their size.
        const name = await page.locator(".vpn-name").evaluate((el) => [el.scrollWidth, el.clientWidth]);
        check(name[0] > name[1], "the long name should be cut");
        const [n, badge, button, info] = [
          await box(page, ".vpn-name"),
          await box(page, ".vpn-ping"),
          await box(page, ".vpn-btn--disconnect"),
          await box(page, ".vpn-info"),
        ];
        check(
          n.right <= badge.left && badge.right <= info.right && info.right <= button.left,
          "name, badge and button overlap",
        );
        const natural = await page
          .locator(".vpn-ping, .vpn-btn--disconnect")
          .evaluateAll((els) => els.map((el) => el.scrollWidth <= el.clientWidth));
        check(natural.every(Boolean), "the badge or the button is squeezed");
        expectStyle(await css(page, ".vpn-card--connected .vpn-name", ["color"]), { color: WHITE }, "connected name");

        // With the card up the body is shorter, and still the only thing that scrolls.
        const cardTop = (await box(page, ".vpn-card")).top;
        await page.locator(".view-body").evaluate((el) => el.scrollTo(0, el.scrollHeight));
        check(
          (await page.locator(".view-body").evaluate((el) => el.scrollTop)) > 0,
          "the list under the card does not scroll",
        );
        check((await box(page, ".vpn-card")).top === cardTop, "the card moved with the list");
        await screenshot(page, `card-connected-scrolled-${lang}`);
        await page.locator(".view-body").evaluate((el) => el.scrollTo(0, 0));
      });

      await step(`card, disconnecting (${lang})`, async () => {
        await page.locator(".vpn-btn--disconnect").click();
        await page.locator(".vpn-card--disconnecting").waitFor();
        await page.waitForTimeout(250);
        expectStyle(await css(page, card, ["opacity"]), { opacity: "0.6" }, "disconnecting card");
        expectStyle(await css(page, ".vpn-name", ["color"]), { color: MUTED }, "disconnecting name");
        check((await page.locator(".vpn-card button").count()) === 0, "no button while disconnecting");
        await expectClean(page, "disconnecting");
        await screenshot(page, `card-disconnecting-${lang}`);
        link.reset();
        await page.clock.runFor(POLL_MS);
        await page.locator(card).waitFor({ state: "detached" });
      });
      await context.close();
    }

    const favorites = JSON.stringify([
      { name: "Office gateway", openhash: "link-10.1.0.1", cesta: "", ip: "10.1.0.1" },
      { name: "Lab router", ip: "192.168.5.10" },
      { name: "Portal only", openhash: "abc123", cesta: "", ip: "" },
    ]);
    for (const lang of LANGS) {
      const { context, page } = await open(
        { ...signedIn(lang), startupScreen: "favorites", myfavorites: favorites },
        { before: (page) => holdLink(page, origin, link) },
      );
      link.reset();
      await step(`Favourites, the entry line in both steps (${lang})`, async () => {
        await ready(page);
        await page.locator(".add-input").waitFor();
        await expectFrame(page);
        await page.locator(".add-input").click();
        await expectSettled(page, ".add-input", { "border-color": "rgba(0, 132, 200, 0.5)" }, "focused entry line");
        await expectClean(page, "entry line, name");
        await screenshot(page, `favorites-name-${lang}`);
        await page.locator(".add-input").fill("Test bench");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.querySelector(".add-input").value === "");
        await expectClean(page, "entry line, address");
        await screenshot(page, `favorites-address-${lang}`);
      });

      await step(`Favourites, active and disabled rows (${lang})`, async () => {
        await page.locator('.device-item:has(.device-name:text-is("Office gateway"))').click();
        await page.locator(".device-item.active .fav-dial-hint.dialing").waitFor();
        const row = '.device-item:has(.device-name:text-is("Lab router"))';
        expectStyle(
          await css(page, row, ["opacity", "pointer-events"]),
          { opacity: "0.25", "pointer-events": "none" },
          "disabled favourite",
        );
        expectStyle(
          await css(page, `${row} .remove-btn`, ["pointer-events"]),
          { "pointer-events": "none" },
          "its remove button",
        );
        expectStyle(await css(page, ".fav-dial-hint.dialing", ["color"]), { color: MUTED }, "dialling hint");
        await page.mouse.move(5, 300);
        await expectClean(page, "favourites while dialling");
        await screenshot(page, `favorites-dialing-${lang}`);
      });
      await context.close();
    }
  } finally {
    await stopSimulator(sim).catch(() => {});
    await browser.close().catch(() => {});
    server.close();
  }
}

await runSuite(main);
