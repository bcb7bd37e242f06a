import { act, fireEvent, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFavorites, type Favorite } from "../hooks/useFavorites";
import { useVpnStatus } from "../hooks/useVpnStatus";
import { makeTranslator } from "../i18n/translations";
import { CLOUD_PORTAL_BASE_URL } from "../lib/cloudPortal";
import type { ConnState } from "../lib/connState";
import type { Device } from "../lib/deviceTree";
import { useFakeClock } from "../test/clock";
import { settle } from "../test/settle";
import { installFakeFetch, jsonResponse, type FakeFetch } from "../test/fakeFetch";
import { FavoritesView } from "./FavoritesView";

const { t } = makeTranslator("en");

// The root's share: the favourites store, the poll, the connection state and the tab.
const root = vi.hoisted(() => ({
  connState: "idle" as ConnState,
  activeDevice: null as Device | null,
  set: (_state: ConnState, _device: Device | null) => {},
  setShown: (_shown: boolean) => {},
}));

function Root() {
  const status = useVpnStatus();
  const { favorites, addFavorite, removeFavorite } = useFavorites();
  const [connState, setConnState] = useState<ConnState>("idle");
  const [activeDevice, setActiveDevice] = useState<Device | null>(null);
  const [shown, setShown] = useState(true);
  Object.assign(root, {
    connState,
    activeDevice,
    setShown,
    set: (state: ConnState, device: Device | null) => {
      setConnState(state);
      setActiveDevice(device);
    },
  });
  return shown ? (
    <FavoritesView
      favorites={favorites}
      onAdd={addFavorite}
      onRemove={removeFavorite}
      t={t}
      status={status}
      connState={connState}
      activeDevice={activeDevice}
      onConnStateChange={setConnState}
      onActiveDeviceChange={setActiveDevice}
      onPingChange={() => {}}
    />
  ) : null;
}

let fake: FakeFetch;
let openWindow: ReturnType<typeof vi.fn>;
let logs: unknown[][];

beforeEach(() => {
  useFakeClock();
  fake = installFakeFetch();
  fake.on("POST", "/ping", jsonResponse({ O: 0, P: 0, N: "{}" }));
  openWindow = vi.fn();
  vi.stubGlobal("open", openWindow);
  logs = [];
  vi.spyOn(console, "log").mockImplementation((...items: unknown[]) => {
    if (!String(items[0]).startsWith("[VPN")) logs.push(items);
  });
});

afterEach(() => {
  vi.useRealTimers();
});

function start(list: Favorite[] = []) {
  localStorage.setItem("myfavorites", JSON.stringify(list));
  render(<Root />);
}

const $ = (selector: string) => document.querySelector(selector) as HTMLElement;
const rows = () => [...document.querySelectorAll(".view-body > .device-item")] as HTMLElement[];
const stored = () => JSON.parse(localStorage.getItem("myfavorites")!);

function type(text: string): void {
  fireEvent.input($(".add-input"), { target: { value: text } });
}

describe("the entry line", () => {
  it("adds a name and then an address, by + or by Enter, keeping the spaces as typed", () => {
    start([{ name: "first", ip: "1" }]);
    const input = $(".add-input") as HTMLInputElement;
    expect(input.placeholder).toBe("Enter name ...");
    type("  Pump 7 ");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(input.placeholder).toBe("Enter address ...");
    expect(input.value).toBe("");
    type(" 10.0.0.7");
    act(() => $(".add-btn").click());
    expect(stored()).toEqual([
      { name: "first", ip: "1" },
      { name: "  Pump 7 ", ip: " 10.0.0.7" },
    ]);
    expect(input.placeholder).toBe("Enter name ...");
    expect(input.value).toBe("");
    expect(rows().map((row) => row.querySelector(".device-name")!.textContent)).toEqual(["first", "  Pump 7 "]);
  });

  it("keeps the step while the text is only white space", () => {
    start();
    type("   ");
    act(() => $(".add-btn").click());
    expect(($(".add-input") as HTMLInputElement).placeholder).toBe("Enter name ...");
    type("n");
    act(() => $(".add-btn").click());
    type(" \t");
    fireEvent.keyDown($(".add-input"), { key: "Enter" });
    expect(($(".add-input") as HTMLInputElement).placeholder).toBe("Enter address ...");
    expect(stored()).toEqual([]);
  });

  it("starts again at the name step when the tab is opened anew", async () => {
    start();
    type("n");
    act(() => $(".add-btn").click());
    type("half");
    act(() => root.setShown(false));
    act(() => root.setShown(true));
    const input = $(".add-input") as HTMLInputElement;
    expect(input.placeholder).toBe("Enter name ...");
    expect(input.value).toBe("");
  });
});

describe("a click on an entry", () => {
  it("dials an entry with an address as a device made from it", async () => {
    fake.on("POST", "/node", jsonResponse({ ok: true }));
    start([
      { name: "Pump 1", openhash: "h1", cesta: "", ip: "10.0.0.1" },
      { name: "hand", ip: "10.0.0.9" },
    ]);
    act(() => rows()[1]!.click());
    expect(root.connState).toBe("dialing");
    expect(root.activeDevice).toEqual({ id: 0, name: "hand", hash: "", ip: "10.0.0.9", status: true, groupId: null });
    await settle(0);
    expect(fake.callsTo("POST", "/node").map((c) => c.init?.body)).toEqual(['{"command":"dial","ip":"10.0.0.9"}']);
    // Only from idle: a second click is ignored.
    act(() => rows()[1]!.click());
    await settle(0);
    expect(fake.callsTo("POST", "/node")).toHaveLength(1);
  });

  // A cloud item may carry a null name, and the star stores it so.
  it("dials an entry whose name is null as a device of that name, its row active and removable", () => {
    fake.on("POST", "/node", jsonResponse({ ok: true }));
    start([
      { name: null, openhash: "h0", cesta: "", ip: "10.0.0.5" },
      { name: "other", ip: "10.0.0.6" },
    ]);
    act(() => rows()[0]!.click());
    expect(root.activeDevice).toEqual({ id: 0, name: null, hash: "h0", ip: "10.0.0.5", status: true, groupId: null });
    expect(rows().map((row) => row.className)).toEqual(["device-item active", "device-item disabled"]);
    act(() => (rows()[0]!.querySelector(".remove-btn") as HTMLElement).click());
    expect(stored()).toEqual([{ name: "other", ip: "10.0.0.6" }]);
  });

  it("opens the cloud portal page of a starred device without an address, and does nothing without either", async () => {
    start([
      { name: "no ip", openhash: "abc123", cesta: "", ip: "" },
      { name: "nothing", openhash: "", cesta: "" },
      { name: "odd", openhash: "a/b?c" },
    ]);
    expect(rows().map((row) => row.style.cursor)).toEqual(["pointer", "default", "pointer"]);
    expect(rows()[0]!.querySelector(".device-ip-small, .fav-dial-hint")).toBeNull();
    act(() => rows()[0]!.click());
    act(() => rows()[1]!.click());
    act(() => rows()[2]!.click());
    expect(openWindow.mock.calls).toEqual([
      [`${CLOUD_PORTAL_BASE_URL}/abc123/`, "_blank"],
      [`${CLOUD_PORTAL_BASE_URL}/a%2Fb%3Fc/`, "_blank"],
    ]);
    expect(CLOUD_PORTAL_BASE_URL).toMatch(/^https:\/\/[^/]+(\/.*[^/])?$/);
    expect(root.connState).toBe("idle");
  });
});

describe("rows", () => {
  const LIST: Favorite[] = [
    { name: "Pump 1", openhash: "h1", cesta: "", ip: "10.0.0.1" },
    { name: "Pump 2", ip: "10.0.0.2" },
    { name: "Pump 1", ip: "10.0.0.3" },
  ];

  it("lists only the stored entries that are objects", () => {
    localStorage.setItem("myfavorites", '[null,"text",{"name":"kept","ip":"10.0.0.8"},[]]');
    render(<Root />);
    expect(rows().map((row) => row.querySelector(".device-name")!.textContent)).toEqual(["kept"]);
  });

  it("marks the title, the star, the address and the hint while idle", () => {
    start(LIST);
    expect($(".topbar-title").textContent).toBe("Oblíbené");
    const row = rows()[0]!;
    expect(row.className).toBe("device-item");
    expect(row.querySelector(".star-btn.starred")!.textContent).toBe("★");
    expect(row.querySelector(".device-ip-small")!.textContent).toBe("10.0.0.1");
    expect(row.querySelector(".fav-dial-hint")!.textContent).toBe("VPN");
    expect(row.querySelector(".remove-btn")!.textContent).toBe("✕");
    expect($(".vpn-card-wrap")).toBeNull();
  });

  it("while dialing marks every entry of the active name and disables the others, with the card between entry line and body", () => {
    start(LIST);
    act(() => root.set("dialing", { id: 0, name: "Pump 1", hash: "x", ip: "9", status: true, groupId: null }));
    expect(rows().map((row) => row.className)).toEqual([
      "device-item active",
      "device-item disabled",
      "device-item active",
    ]);
    expect(rows().map((row) => row.querySelector(".fav-dial-hint")?.className ?? null)).toEqual([
      "fav-dial-hint dialing",
      null,
      "fav-dial-hint dialing",
    ]);
    expect($(".fav-dial-hint.dialing").textContent).toBe("…");
    const order = [...$(".view").children].map((child) => child.className);
    expect(order).toEqual(["topbar", "add-row", "vpn-card-wrap", "view-body"]);
    expect($(".vpn-card-wrap > .vpn-card--dialing .vpn-name").textContent).toBe("Pump 1");
  });

  it("removes by position without reaching the row, and removing the active entry leaves the connection alone", () => {
    start(LIST);
    const device: Device = { id: 0, name: "Pump 1", hash: "h1", ip: "10.0.0.1", status: true, groupId: null };
    act(() => root.set("dialing", device));
    act(() => (rows()[2]!.querySelector(".remove-btn") as HTMLElement).click());
    expect(stored()).toEqual(LIST.slice(0, 2));
    act(() => (rows()[0]!.querySelector(".remove-btn") as HTMLElement).click());
    expect(stored()).toEqual([LIST[1]]);
    expect(root.connState).toBe("dialing");
    expect(root.activeDevice).toBe(device);
  });

  it("at the dial limit returns to idle without a line or a message", async () => {
    fake.on("POST", "/node", jsonResponse({ ok: true }));
    start(LIST);
    act(() => rows()[1]!.click());
    await settle(120000);
    expect(root.connState).toBe("idle");
    expect(fake.callsTo("POST", "/node").map((c) => c.init?.body)).toEqual([
      '{"command":"dial","ip":"10.0.0.2"}',
      '{"command":"hangup","ip":""}',
    ]);
    expect(logs).toEqual([]);
    expect([...$(".view").children].map((child) => child.className)).toEqual(["topbar", "add-row", "view-body"]);
  });
});
