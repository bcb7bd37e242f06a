import { act, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { StrictMode } from "preact/compat";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Device } from "./lib/deviceTree";
import { settle } from "./test/settle";
import { fakeBridge } from "./test/fakeBridge";
import { installFakeFetch, jsonResponse, textResponse, type FakeFetch } from "./test/fakeFetch";
import type { DevicesViewProps } from "./views/DevicesView";
import type { FavoritesViewProps } from "./views/FavoritesView";
import type { SettingsViewProps } from "./views/SettingsView";

vi.mock("./lib/pageBridge", async () => (await import("./test/fakeBridge")).fakeBridgeModule);

// The views are stand-ins that expose the props the root hands them; the root hands Settings
// every callback.
interface SeenProps {
  devices?: DevicesViewProps;
  favorites?: FavoritesViewProps;
  settings?: Required<SettingsViewProps>;
}

const seen = vi.hoisted(() => ({
  props: {} as SeenProps,
  mounts: { devices: 0 },
  overlay: [] as unknown[][],
  toggles: [] as unknown[][],
}));

vi.mock("./views/DevicesView", () => ({
  DevicesView: (props: DevicesViewProps) => {
    useState(() => seen.mounts.devices++);
    seen.props.devices = props;
    return <div data-testid="view-devices" />;
  },
}));
vi.mock("./views/FavoritesView", () => ({
  FavoritesView: (props: FavoritesViewProps) => {
    seen.props.favorites = props;
    return <div data-testid="view-favorites" />;
  },
}));
vi.mock("./views/SettingsView", () => ({
  SettingsView: (props: Required<SettingsViewProps>) => {
    seen.props.settings = props;
    return <div data-testid="view-settings" />;
  },
}));
vi.mock("./hooks/useTaskbarOverlay", () => ({
  useTaskbarOverlay: (...args: unknown[]) => {
    seen.overlay.push(args);
  },
}));
vi.mock("./hooks/useFavorites", () => {
  const store = {
    favorites: [{ name: "fav", ip: "1.1.1.1" }],
    addFavorite: () => {},
    removeFavorite: () => {},
    toggleFavoriteByHash: (...args: unknown[]) => {
      seen.toggles.push(args);
    },
  };
  return { useFavorites: () => store };
});

const { AppRoot } = await import("./AppRoot");
const { LOCKED_TAB_TOOLTIP } = await import("./components/SidebarNav");

const LOGIN = JSON.stringify({ username: "user@example.com", password: "c2VhbGVk" });
const DEVICE: Device = { id: 0, name: "Pump 2", hash: "h2", ip: "10.0.0.2", status: true, groupId: null };

let fake: FakeFetch;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  fake = installFakeFetch();
  // The status poll runs from the first moment; tests that look at it answer it themselves.
  fake.on("POST", "/ping", "hang");
  fakeBridge.reset();
  vi.spyOn(navigator, "language", "get").mockReturnValue("en-US");
  seen.props = {};
  seen.mounts.devices = 0;
  seen.overlay = [];
  seen.toggles = [];
  document.body.innerHTML = "";
});

afterEach(() => {
  vi.useRealTimers();
});

function mount() {
  const result = render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  return result;
}

/** The sidecar answers /status at once and reports a key file. */
function sidecarUp(certificate: unknown = true): void {
  fake.on("GET", "/status", textResponse("ok"));
  fake.on("GET", "/hascertificate", jsonResponse({ certificate }));
}

function tabButtons() {
  return ["Devices", "Favorites", "Zařízení", "Oblíbené", "Geräte", "Favoriten"]
    .map((label) => screen.queryByRole("button", { name: label }))
    .filter((b): b is HTMLElement => b !== null);
}

function shownView(): string | null {
  return document.querySelector("[data-testid^=view-]")?.getAttribute("data-testid")?.slice(5) ?? null;
}

describe("before the sidecar is ready", () => {
  it.each(["cs", "en", "de"])(
    "without stored details (%s) locks both tabs with the Czech tooltip and starts on Settings",
    async (lang) => {
      localStorage.setItem("lang", lang);
      localStorage.setItem("startupScreen", "favorites");
      sidecarUp();
      mount();
      const tabs = tabButtons();
      expect(tabs).toHaveLength(2);
      for (const tab of tabs) {
        expect((tab as HTMLButtonElement).disabled).toBe(true);
        expect(tab.className).toBe("nav-item locked");
        expect(tab.title).toBe(LOCKED_TAB_TOOLTIP);
      }
      await settle(0);
      expect(shownView()).toBe("settings");
      const settings = document.querySelector(".sidebar > button.nav-item") as HTMLButtonElement;
      expect(settings.className).toBe("nav-item active");
      expect(settings.disabled).toBe(false);
    },
  );

  it("shows the navigation bar but no view while waiting", async () => {
    fake.on("GET", "/status", "hang");
    mount();
    await settle(1000);
    expect(document.querySelector(".app > nav.sidebar")).not.toBeNull();
    expect(document.querySelector("main.main")!.childNodes).toHaveLength(0);
  });
});

describe("readiness", () => {
  it("counts any HTTP answer to /status, 404 included, even when the event cannot be subscribed", async () => {
    localStorage.setItem("prihlaseni", LOGIN);
    fakeBridge.listenFails = true;
    fake.on("GET", "/status", textResponse("Not Found", 404));
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: true }));
    mount();
    await settle(0);
    expect(shownView()).toBe("devices");
    expect(fake.callsTo("GET", "/status")).toHaveLength(1);
    expect(fake.callsTo("GET", "/status")[0]!.init).toEqual({ method: "GET" });
  });

  it("shows the view as soon as the event arrives while /status is pending", async () => {
    localStorage.setItem("prihlaseni", LOGIN);
    fake.on("GET", "/status", "hang");
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: true }));
    mount();
    await settle(0);
    expect(shownView()).toBeNull();
    act(() => fakeBridge.emit("sidecar-ready"));
    await settle(0);
    expect(shownView()).toBe("devices");
    // A hanging probe holds the loop: no time-out, no further request.
    await settle(60000);
    expect(shownView()).toBe("devices");
    expect(fake.callsTo("GET", "/status")).toHaveLength(1);
  });

  it("retries 200 ms after each failure and times out only when more than 45 s have passed", async () => {
    fake.on("GET", "/status", "fail");
    mount();
    await settle(45000);
    // Attempts at 0, 200, ..., 45000: the test at exactly 45 000 ms still tries.
    expect(fake.callsTo("GET", "/status")).toHaveLength(226);
    await settle(199);
    expect(document.querySelector(".sidecar-error")).toBeNull();
    await settle(1);
    expect(document.querySelector(".sidecar-error")).not.toBeNull();
    expect(fake.callsTo("GET", "/status")).toHaveLength(226);
    await settle(5000);
    expect(fake.callsTo("GET", "/status")).toHaveLength(226);
  });

  it("replaces views already shown by the event when /status never answers", async () => {
    localStorage.setItem("prihlaseni", LOGIN);
    fake.on("GET", "/status", "fail");
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: true }));
    mount();
    act(() => fakeBridge.emit("sidecar-ready"));
    await settle(0);
    expect(shownView()).toBe("devices");
    await settle(45200);
    expect(shownView()).toBeNull();
    expect(document.querySelector(".app > .sidecar-error")).not.toBeNull();
  });

  it("keeps the error screen when the event comes after the limit, but still opens the tools and checks the key", async () => {
    localStorage.setItem("prihlaseni", LOGIN);
    localStorage.setItem("devMode", "1");
    fake.on("GET", "/status", "fail");
    mount();
    await settle(45200);
    expect(document.querySelector(".sidecar-error")).not.toBeNull();
    expect(fakeBridge.invokeCommand).not.toHaveBeenCalled();

    fakeBridge.allow("open_devtools");
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: true }));
    act(() => fakeBridge.emit("sidecar-ready"));
    await settle(0);
    expect(fakeBridge.invokeCommand).toHaveBeenCalledWith("open_devtools");
    expect(fake.callsTo("GET", "/hascertificate")).toHaveLength(1);
    expect(document.querySelector(".sidecar-error")).not.toBeNull();
    expect(shownView()).toBeNull();
  });

  it("stops probing and ends the subscription once unmounted", async () => {
    fake.on("GET", "/status", "fail");
    const { unmount } = mount();
    await settle(0);
    expect(fakeBridge.listeners).toHaveLength(1);
    // Effect clean-ups on unmount are deferred; act flushes them.
    act(() => unmount());
    const sent = fake.callsTo("GET", "/status").length;
    await settle(10000);
    expect(fake.callsTo("GET", "/status")).toHaveLength(sent);
    expect(fakeBridge.listeners[0]!.unlisten).toHaveBeenCalledOnce();
  });

  it("ends a subscription that is only established after unmounting", async () => {
    let open!: () => void;
    fakeBridge.listenGate = new Promise<void>((resolve) => (open = resolve));
    fake.on("GET", "/status", "hang");
    const { unmount } = mount();
    await settle(0);
    act(() => unmount());
    open();
    await settle(0);
    expect(fakeBridge.listeners[0]!.unlisten).toHaveBeenCalledOnce();
    fakeBridge.emit("sidecar-ready");
  });
});

describe("after-ready step", () => {
  it("fades the boot screen and removes it 320 ms later", async () => {
    document.body.innerHTML = '<div id="boot-screen"></div>';
    sidecarUp();
    mount();
    await settle(0);
    const boot = document.getElementById("boot-screen")!;
    expect(boot.style.transition).toBe("opacity 0.3s ease");
    expect(boot.style.opacity).toBe("0");
    await settle(319);
    expect(document.getElementById("boot-screen")).not.toBeNull();
    await settle(1);
    expect(document.getElementById("boot-screen")).toBeNull();
  });

  it("fades the boot screen out for the error screen too, without opening the tools or checking the key", async () => {
    document.body.innerHTML = '<div id="boot-screen"></div>';
    localStorage.setItem("devMode", "1");
    fake.on("GET", "/status", "fail");
    mount();
    await settle(45200);
    expect(document.getElementById("boot-screen")!.style.opacity).toBe("0");
    await settle(320);
    expect(document.getElementById("boot-screen")).toBeNull();
    expect(fakeBridge.invokeCommand).not.toHaveBeenCalled();
  });

  it.each([
    ["1", true],
    ["0", false],
    [null, false],
  ])("with devMode %j opens the developer tools: %s (a refusal is ignored)", async (devMode, opens) => {
    if (devMode !== null) localStorage.setItem("devMode", devMode);
    localStorage.setItem("prihlaseni", LOGIN);
    fakeBridge.allow("open_devtools", { ok: false, error: "no inspector" });
    sidecarUp();
    mount();
    await settle(0);
    expect(fakeBridge.invokeCommand.mock.calls).toEqual(opens ? [["open_devtools"]] : []);
    expect(shownView()).toBe("devices");
  });

  it.each([
    ["a key file", { certificate: true }, "favorites", false],
    ["no key file", { certificate: false }, "settings", true],
    ["a missing member", {}, "settings", true],
    ["a truthy non-boolean", { certificate: "yes" }, "favorites", false],
  ])("with stored details and %s: shows %s", async (_label, answer, view, locked) => {
    localStorage.setItem("prihlaseni", LOGIN);
    localStorage.setItem("startupScreen", "favorites");
    fake.on("GET", "/status", textResponse("ok"));
    let answerKeyCheck!: () => void;
    fake.on(
      "GET",
      "/hascertificate",
      () => new Promise((resolve) => (answerKeyCheck = () => resolve(jsonResponse(answer)))),
    );
    mount();
    await settle(0);
    expect(shownView()).toBe("favorites");
    answerKeyCheck();
    await settle(0);
    expect(shownView()).toBe(view);
    for (const tab of tabButtons()) expect(tab.classList.contains("locked")).toBe(locked);
  });

  it("switches to Settings when the key check answers late, even after the user changed tabs", async () => {
    localStorage.setItem("prihlaseni", LOGIN);
    fake.on("GET", "/status", textResponse("ok"));
    let answerKeyCheck!: () => void;
    fake.on(
      "GET",
      "/hascertificate",
      () => new Promise((resolve) => (answerKeyCheck = () => resolve(jsonResponse({ certificate: false })))),
    );
    mount();
    await settle(0);
    act(() => screen.getByRole("button", { name: "Favorites" }).click());
    expect(shownView()).toBe("favorites");
    answerKeyCheck();
    await settle(0);
    expect(shownView()).toBe("settings");
  });

  it("leaves the lock to the stored details when the key check fails", async () => {
    localStorage.setItem("prihlaseni", LOGIN);
    fake.on("GET", "/status", textResponse("ok"));
    fake.on("GET", "/hascertificate", textResponse("<html>"));
    mount();
    await settle(0);
    expect(shownView()).toBe("devices");
    for (const tab of tabButtons()) expect((tab as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("navigation and the root's callbacks", () => {
  async function readyWithLogin(certificate: unknown = true): Promise<void> {
    localStorage.setItem("prihlaseni", LOGIN);
    sidecarUp(certificate);
    mount();
    await settle(0);
  }

  it("switches views with the tab buttons and marks the active one", async () => {
    localStorage.setItem("lang", "en");
    await readyWithLogin();
    const favorites = screen.getByRole("button", { name: "Favorites" });
    expect(favorites.title).toBe("Favorites");
    act(() => favorites.click());
    expect(shownView()).toBe("favorites");
    expect(favorites.className).toBe("nav-item active");
    act(() => screen.getByRole("button", { name: "Settings" }).click());
    expect(shownView()).toBe("settings");
    expect(screen.getByRole("button", { name: "Devices" }).className).toBe("nav-item");
  });

  it("hands each view its props", async () => {
    localStorage.setItem("hideDisconnected", "1");
    await readyWithLogin();
    expect(Object.keys(seen.props.devices!).sort()).toEqual(
      [
        "activeDevice",
        "connState",
        "favorites",
        "hideDisconnected",
        "onActiveDeviceChange",
        "onConnStateChange",
        "onPingChange",
        "onToggleFavorite",
        "status",
        "t",
      ].sort(),
    );
    expect(seen.props.devices).toMatchObject({
      status: { O: 0, P: 0, N: "{}" },
      favorites: [{ name: "fav", ip: "1.1.1.1" }],
      hideDisconnected: true,
      connState: "idle",
      activeDevice: null,
    });
    act(() => screen.getByRole("button", { name: "Favorites" }).click());
    expect(Object.keys(seen.props.favorites!).sort()).toEqual(
      [
        "activeDevice",
        "connState",
        "favorites",
        "onActiveDeviceChange",
        "onAdd",
        "onConnStateChange",
        "onPingChange",
        "onRemove",
        "status",
        "t",
      ].sort(),
    );
    act(() => screen.getByRole("button", { name: "Settings" }).click());
    expect(Object.keys(seen.props.settings!).sort()).toEqual(
      [
        "hideDisconnected",
        "lang",
        "onCredentialsSaved",
        "onDisconnect",
        "onFullDisconnect",
        "onHideDisconnectedChange",
        "onLangChange",
        "t",
      ].sort(),
    );
    expect(seen.props.settings).toMatchObject({ lang: "en", hideDisconnected: true });
  });

  it("toggles a favourite by the device's hash, name, an empty cesta and its address", async () => {
    await readyWithLogin();
    seen.props.devices!.onToggleFavorite(DEVICE);
    expect(seen.toggles).toEqual([["h2", "Pump 2", "", "10.0.0.2"]]);
  });

  it.each([
    ["onDisconnect", "/node", '{"command":"hangup","ip":""}'],
    ["onFullDisconnect", "/fulldisconnect", undefined],
  ] as const)(
    "%s sends its request without waiting and resets the connection at once",
    async (callback, path, body) => {
      await readyWithLogin();
      act(() => {
        seen.props.devices!.onActiveDeviceChange(DEVICE);
        seen.props.devices!.onConnStateChange("connected");
        seen.props.devices!.onPingChange(42);
      });
      expect(seen.props.devices).toMatchObject({ connState: "connected", activeDevice: DEVICE });
      expect(seen.overlay.at(-1)).toEqual(["connected", 42]);

      fake.on("POST", path, "fail");
      act(() => screen.getByRole("button", { name: "Settings" }).click());
      // No card is shown on Settings: the badge keeps the last ping's colour.
      expect(seen.overlay.at(-1)).toEqual(["connected", 42]);
      act(() => seen.props.settings![callback]());
      expect(seen.overlay.at(-1)).toEqual(["idle", null]);
      await settle(0);
      expect(fake.callsTo("POST", path)).toHaveLength(1);
      expect(fake.callsTo("POST", path)[0]!.init?.body).toBe(body);
      act(() => screen.getByRole("button", { name: "Devices" }).click());
      expect(seen.props.devices).toMatchObject({ connState: "idle", activeDevice: null });
    },
  );

  it("hands a ping without a value on to the badge unchanged, distinct from null", async () => {
    await readyWithLogin();
    expect(seen.overlay.at(-1)).toEqual(["idle", null]);
    act(() => seen.props.devices!.onPingChange(undefined));
    // toEqual tells undefined from null, also inside a list.
    expect(seen.overlay.at(-1)).toEqual(["idle", undefined]);
  });

  it("stores the language and the hide flag and re-translates at once", async () => {
    await readyWithLogin();
    act(() => screen.getByRole("button", { name: "Settings" }).click());
    act(() => seen.props.settings!.onLangChange("de"));
    expect(localStorage.getItem("lang")).toBe("de");
    expect(screen.getByRole("button", { name: "Einstellungen" })).not.toBeNull();
    expect(seen.props.settings!.t("save")).toBe("Speichern");
    act(() => seen.props.settings!.onHideDisconnectedChange(true));
    expect(localStorage.getItem("hideDisconnected")).toBe("1");
    expect(seen.props.settings!.hideDisconnected).toBe(true);
    act(() => seen.props.settings!.onHideDisconnectedChange(false));
    expect(localStorage.getItem("hideDisconnected")).toBe("0");
  });

  it("makes the translator once per language", async () => {
    await readyWithLogin();
    const first = seen.props.devices!.t;
    act(() => seen.props.devices!.onConnStateChange("dialing"));
    expect(seen.props.devices!.t).toBe(first);
  });

  it("after a save remounts the Devices view and works the lock out again without changing the tab", async () => {
    await readyWithLogin(false);
    expect(shownView()).toBe("settings");
    const onCredentialsSaved = seen.props.settings!.onCredentialsSaved;
    // The key file is still missing: the tabs stay locked, the tab stays Settings.
    act(() => onCredentialsSaved());
    await settle(0);
    expect(fake.callsTo("GET", "/hascertificate")).toHaveLength(2);
    expect(shownView()).toBe("settings");
    for (const tab of tabButtons()) expect((tab as HTMLButtonElement).disabled).toBe(true);

    fake.on("GET", "/hascertificate", jsonResponse({ certificate: true }));
    act(() => onCredentialsSaved());
    await settle(0);
    expect(shownView()).toBe("settings");
    for (const tab of tabButtons()) expect((tab as HTMLButtonElement).disabled).toBe(false);

    act(() => screen.getByRole("button", { name: "Devices" }).click());
    const mounts = seen.mounts.devices;
    act(() => seen.props.settings!.onCredentialsSaved());
    await settle(0);
    expect(seen.mounts.devices).toBe(mounts + 1);
  });
});

describe("the status poll", () => {
  it("polls from the first moment under the boot screen, warns while nothing answers and hands the status on", async () => {
    localStorage.setItem("prihlaseni", LOGIN);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    fake.on("POST", "/ping", "fail");
    fake.on("GET", "/status", "fail");
    mount();
    await settle(10000);
    expect(fake.callsTo("POST", "/ping")).toHaveLength(3);
    expect(warn.mock.calls.map((call) => call[0])).toEqual(Array(3).fill("[VPN poll] ping failed:"));
    expect(shownView()).toBeNull();

    fake.on("POST", "/ping", jsonResponse({ O: 1, P: 1, N: "{}", deviceIp: "10.8.0.1" }));
    sidecarUp();
    await settle(5000);
    expect(shownView()).toBe("devices");
    expect(seen.props.devices!.status).toEqual({ O: 1, P: 1, N: "{}", deviceIp: "10.8.0.1" });
  });
});

describe("languages", () => {
  it("falls back to English for a stored fr and shows the error screen in it", async () => {
    localStorage.setItem("lang", "fr");
    fake.on("GET", "/status", "fail");
    mount();
    expect(screen.getByRole("button", { name: "Settings" })).not.toBeNull();
    await settle(45200);
    expect(document.querySelector(".sidecar-error-title")!.textContent).toBe("Failed to start server");
    const desc = document.querySelector(".sidecar-error-desc")!;
    expect(desc.innerHTML).toBe(
      "rer2-evuder is not responding on port 47821.<br>Check your antivirus software or restart the application.",
    );
    expect(screen.getByRole("button", { name: "Restart" }).className).toBe("sidecar-retry-btn");
  });

  it.each([
    ["de-AT", "Einstellungen"],
    ["cs-CZ", "Nastavení"],
    ["pl", "Settings"],
  ])("with nothing stored follows the browser language %s", (browser, settingsLabel) => {
    vi.spyOn(navigator, "language", "get").mockReturnValue(browser);
    fake.on("GET", "/status", "hang");
    mount();
    expect(screen.getByRole("button", { name: settingsLabel })).not.toBeNull();
  });
});
