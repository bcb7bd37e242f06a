// The Devices view with the real poll, card and favourites store around it, as the root holds
// them: the connection as the user drives it from a device row, and the star's stored list.
import { act, fireEvent, render } from "@testing-library/preact";
import { useCallback, useMemo, useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFavorites } from "../hooks/useFavorites";
import { useVpnStatus } from "../hooks/useVpnStatus";
import { makeTranslator } from "../i18n/translations";
import type { ConnState, PingMs } from "../lib/connState";
import type { Device } from "../lib/deviceTree";
import { useFakeClock } from "../test/clock";
import { fakeBridge } from "../test/fakeBridge";
import { installFakeFetch, jsonResponse, type Answer, type FakeFetch } from "../test/fakeFetch";
import { settle } from "../test/settle";

vi.mock("../lib/pageBridge", async () => (await import("../test/fakeBridge")).fakeBridgeModule);

const { DevicesView } = await import("./DevicesView");

const CLOUD = [
  [
    { type: "box", path: null, name: "Solo", link: "hs", ip: "10.0.0.9", status: "1" },
    { type: "box", path: "Acc||Plant", name: "Pump", link: "h1", ip: "10.0.0.1", status: "1" },
    { type: "box", path: "Acc||Office", name: "Printer", ip: "10.0.0.4", status: "0" },
  ],
];
const DIAL = '{"command":"dial","ip":"10.0.0.1"}';
const HANGUP = '{"command":"hangup","ip":""}';

const root = vi.hoisted(() => ({
  connState: "idle" as ConnState,
  pings: [] as unknown[],
  setLang: (_lang: string) => {},
}));

function Root() {
  const status = useVpnStatus();
  const { favorites, toggleFavoriteByHash } = useFavorites();
  const [lang, setLang] = useState("en");
  const { t } = useMemo(() => makeTranslator(lang), [lang]);
  const [connState, setConnState] = useState<ConnState>("idle");
  const [activeDevice, setActiveDevice] = useState<Device | null>(null);
  const onPingChange = useCallback((ms: PingMs) => void root.pings.push(ms), []);
  const onToggleFavorite = useCallback(
    (device: Device) => toggleFavoriteByHash(device.hash, device.name, "", device.ip),
    [toggleFavoriteByHash],
  );
  root.connState = connState;
  root.setLang = setLang;
  return (
    <DevicesView
      status={status}
      favorites={favorites}
      hideDisconnected={false}
      onToggleFavorite={onToggleFavorite}
      t={t}
      connState={connState}
      activeDevice={activeDevice}
      onConnStateChange={setConnState}
      onActiveDeviceChange={setActiveDevice}
      onPingChange={onPingChange}
    />
  );
}

let fake: FakeFetch;
let link: Answer;
let logs: string[];

beforeEach(() => {
  useFakeClock();
  fake = installFakeFetch();
  fakeBridge.reset();
  localStorage.setItem("prihlaseni", '{"username":"ann","password":"c2VhbGVk"}');
  fakeBridge.allow("decrypt_secret", { ok: true, value: "pw" });
  fake.on("POST", "/cloud/getClient", jsonResponse(CLOUD));
  link = jsonResponse({ O: 0, P: 0, N: "{}" });
  fake.on("POST", "/ping", () => link);
  fake.on("POST", "/node", jsonResponse({ ok: true }));
  fake.on("GET", "/device-ping", jsonResponse({ ms: 42 }));
  root.pings = [];
  logs = [];
  vi.spyOn(console, "log").mockImplementation((...items: unknown[]) => {
    const line = items.join(" ");
    if (line.startsWith("[DevicesView]")) logs.push(line);
  });
});

afterEach(() => {
  vi.useRealTimers();
});

const $ = (selector: string) => document.querySelector(selector) as HTMLElement | null;
const rowNamed = (name: string) =>
  [...document.querySelectorAll(".device-item")].find(
    (r) => r.querySelector(".device-name")!.textContent === name,
  ) as HTMLElement;
const nodeBodies = () => fake.callsTo("POST", "/node").map((call) => call.init?.body);

async function start(): Promise<void> {
  render(<Root />);
  await settle();
}

describe("a connection from a device row", () => {
  it("dials, shows the stages, connects with its log line and chips, then disconnects in two steps", async () => {
    await start();
    fireEvent.click(rowNamed("Pump"));
    await settle();
    expect(nodeBodies()).toEqual([DIAL]);
    expect($(".search-bar + .vpn-card-wrap .vpn-card--dialing .vpn-name")!.textContent).toBe("Pump");

    link = jsonResponse({ O: 1, P: 0, N: '{"tun0":"10.8.0.6/24"}' });
    await settle(5000);
    expect(root.connState).toBe("dialing");
    expect($(".vpn-progress-step.active")!.textContent).toBe("Stage 2");
    expect(logs).toEqual([]);

    link = jsonResponse({ O: 1, P: 1, N: '{"tun0":"10.8.0.6/24","lan0":"192.168.1.20/24"}', deviceIp: "10.0.0.1" });
    await settle(5000);
    expect(root.connState).toBe("connected");
    expect(logs).toEqual(["[DevicesView] dialing → connected (O=1 P=1)"]);
    expect([...document.querySelectorAll(".vpn-iface-name")].map((n) => n.textContent)).toEqual(["vpn", "lan0"]);
    expect($(".vpn-ping")!.textContent).toBe("42 ms");
    expect($(".status-text")!.textContent).toBe("VPN OK");
    expect(root.pings.at(-1)).toBe(42);

    act(() => $(".vpn-btn--disconnect")!.click());
    await settle();
    expect(nodeBodies()).toEqual([DIAL, HANGUP, HANGUP]);
    expect(root.connState).toBe("disconnecting");
    link = jsonResponse({ O: 0, P: 0, N: "{}" });
    await settle(5000);
    expect(root.connState).toBe("idle");
    expect(logs.at(-1)).toBe("[DevicesView] disconnecting → idle (P=0)");
    expect($(".vpn-card-wrap")).toBeNull();
  });

  it("ends a dial after 120 s with one hang-up and the time-out line in the language of that moment", async () => {
    await start();
    // A failed second load, in German, keeps the tree and sets the error line.
    fake.on("POST", "/cloud/getClient", jsonResponse({ error: "nope" }, 500));
    act(() => root.setLang("de"));
    await settle();
    const de = makeTranslator("de").t;
    expect($(".error-text")!.textContent).toBe(de("cloudNotConnected"));
    fireEvent.click(rowNamed("Pump"));
    await settle(119999);
    expect(root.connState).toBe("dialing");
    await settle(1);
    expect(root.connState).toBe("idle");
    expect(nodeBodies()).toEqual([DIAL, HANGUP]);
    expect($(".error-text")!.textContent).toBe(de("connectionTimeout"));
    expect(document.querySelectorAll(".device-item")).toHaveLength(3);
    expect(logs).toEqual([]);
  });
});

describe("the star", () => {
  it("stars and unstars, the stored list following each click, and a device without a link finds a hand-made entry", async () => {
    localStorage.setItem("myfavorites", '[{"name":"by hand","ip":"1.2.3.4"}]');
    await start();
    const star = (name: string) => fireEvent.click(rowNamed(name).querySelector(".star-btn")!);
    expect(rowNamed("Printer").querySelector(".star-btn")!.textContent).toBe("★");

    star("Pump");
    expect(localStorage.getItem("myfavorites")).toBe(
      '[{"name":"by hand","ip":"1.2.3.4"},{"name":"Pump","openhash":"h1","cesta":"","ip":"10.0.0.1"}]',
    );
    await settle();
    expect(rowNamed("Pump").querySelector(".star-btn")!.textContent).toBe("★");
    star("Pump");
    expect(localStorage.getItem("myfavorites")).toBe('[{"name":"by hand","ip":"1.2.3.4"}]');
    await settle();
    expect(rowNamed("Pump").querySelector(".star-btn")!.textContent).toBe("☆");

    star("Printer");
    expect(localStorage.getItem("myfavorites")).toBe("[]");
    expect(nodeBodies()).toEqual([]);
  });

  it("skips stored entries that are not objects, and its first click stores the list without them", async () => {
    localStorage.setItem("myfavorites", '[null,{"name":"Pump","openhash":"h1","cesta":"","ip":"10.0.0.1"},7]');
    await start();
    expect(document.querySelectorAll(".device-item")).toHaveLength(3);
    expect(rowNamed("Pump").querySelector(".star-btn")!.textContent).toBe("★");
    fireEvent.click(rowNamed("Solo").querySelector(".star-btn")!);
    expect(localStorage.getItem("myfavorites")).toBe(
      '[{"name":"Pump","openhash":"h1","cesta":"","ip":"10.0.0.1"},{"name":"Solo","openhash":"hs","cesta":"","ip":"10.0.0.9"}]',
    );
  });
});
