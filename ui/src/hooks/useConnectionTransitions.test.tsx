import { act, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { VpnCard } from "../components/VpnCard";
import { makeTranslator } from "../i18n/translations";
import type { ConnState } from "../lib/connState";
import type { Device } from "../lib/deviceTree";
import { deferred, useFakeClock } from "../test/clock";
import { settle } from "../test/settle";
import { installFakeFetch, jsonResponse, type Answer, type FakeFetch } from "../test/fakeFetch";
import { useConnectionTransitions } from "./useConnectionTransitions";
import { useVpnStatus } from "./useVpnStatus";

const { t } = makeTranslator("en");
const DEVICE: Device = { id: 0, name: "Pump 2", hash: "h2", ip: "10.0.0.2", status: true, groupId: null };
const DIAL = '{"command":"dial","ip":"10.0.0.2"}';
const HANGUP = '{"command":"hangup","ip":""}';

// The root's share of the machine: the state, the poll and a way to hide the view as a tab
// switch does. The view is a bare stand-in that dials on a button and shows the card.
const root = vi.hoisted(() => ({
  connState: "idle" as ConnState,
  activeDevice: null as Device | null,
  setShown: (_shown: boolean) => {},
  reset: () => {},
  dialLimits: 0,
}));

function View(props: {
  status: ReturnType<typeof useVpnStatus>;
  connState: ConnState;
  activeDevice: Device | null;
  onConnStateChange: (s: ConnState) => void;
  onActiveDeviceChange: (d: Device | null) => void;
  logTransitions: boolean;
}) {
  const { dial, disconnect } = useConnectionTransitions({ ...props, onDialLimit: () => root.dialLimits++ });
  return (
    <div>
      <button type="button" class="dial" onClick={() => dial(DEVICE)} />
      {props.connState !== "idle" && (
        <VpnCard
          connState={props.connState}
          deviceName={props.activeDevice?.name ?? null}
          status={props.status}
          onDisconnect={disconnect}
          t={t}
        />
      )}
    </div>
  );
}

function Root({ logTransitions }: { logTransitions: boolean }) {
  const status = useVpnStatus();
  const [connState, setConnState] = useState<ConnState>("idle");
  const [activeDevice, setActiveDevice] = useState<Device | null>(null);
  const [shown, setShown] = useState(true);
  root.connState = connState;
  root.activeDevice = activeDevice;
  root.setShown = setShown;
  root.reset = () => {
    setConnState("idle");
    setActiveDevice(null);
  };
  return shown ? (
    <View
      status={status}
      connState={connState}
      activeDevice={activeDevice}
      onConnStateChange={setConnState}
      onActiveDeviceChange={setActiveDevice}
      logTransitions={logTransitions}
    />
  ) : null;
}

let fake: FakeFetch;
let logs: string[];
/** What the next polls answer; the last one repeats. */
let link: Answer[];

beforeEach(() => {
  useFakeClock();
  fake = installFakeFetch();
  link = [jsonResponse({ O: 0, P: 0, N: "{}" })];
  fake.on("POST", "/ping", () => (link.length > 1 ? link.shift()! : link[0]!));
  fake.on("POST", "/node", jsonResponse({ ok: true }));
  fake.on("GET", "/device-ping", jsonResponse({ ms: 20 }));
  root.dialLimits = 0;
  logs = [];
  vi.spyOn(console, "log").mockImplementation((...items: unknown[]) => {
    const line = items.join(" ");
    if (!line.startsWith("[VPN")) logs.push(line);
  });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

function up(o: unknown, p: unknown): Answer {
  return jsonResponse({ O: o, P: p, N: '{"lan0":"192.168.1.20/24"}' });
}

async function start(logTransitions = true): Promise<void> {
  render(<Root logTransitions={logTransitions} />);
  await settle(0);
}

function click(selector: string): void {
  act(() => (document.querySelector(selector) as HTMLElement).click());
}

const nodeBodies = () => fake.callsTo("POST", "/node").map((call) => call.init?.body);
const stepClasses = () =>
  [...document.querySelectorAll(".vpn-progress-step")].map((s) => s.className.replace("vpn-progress-step", "").trim());

describe("dialling", () => {
  it("stays dialing at stage 2 on O 1 alone, connects on both flags and logs it", async () => {
    await start();
    link = [up(1, 0)];
    click(".dial");
    expect(root.connState).toBe("dialing");
    expect(root.activeDevice).toBe(DEVICE);
    await settle(0);
    expect(nodeBodies()).toEqual([DIAL]);
    await settle(5000);
    expect(root.connState).toBe("dialing");
    expect(stepClasses()).toEqual(["done", "active", ""]);
    link = [up(1, 1)];
    await settle(5000);
    expect(root.connState).toBe("connected");
    expect(logs).toEqual(["[DevicesView] dialing → connected (O=1 P=1)"]);
  });

  it("on P 1 with O 0 stays dialing at stage 3", async () => {
    await start();
    link = [up(0, 1)];
    click(".dial");
    await settle(5000);
    expect(root.connState).toBe("dialing");
    expect(stepClasses()).toEqual(["done", "done", "active"]);
  });

  it("ignores a click while not idle", async () => {
    await start();
    click(".dial");
    await settle(0);
    click(".dial");
    await settle(0);
    expect(nodeBodies()).toEqual([DIAL]);
  });

  it("connects a dial made while the link is already up only at the next status value", async () => {
    link = [up(1, 1)];
    await start();
    await settle(1000);
    click(".dial");
    await settle(3999);
    expect(root.connState).toBe("dialing");
    await settle(1);
    expect(root.connState).toBe("connected");
  });

  it("never connects on flags sent as text; the limit ends the attempt after 120 s with one hang-up", async () => {
    link = [jsonResponse({ O: "1", P: "1", N: "{}" })];
    await start();
    click(".dial");
    await settle(119999);
    expect(root.connState).toBe("dialing");
    expect(root.dialLimits).toBe(0);
    await settle(1);
    expect(root.connState).toBe("idle");
    expect(root.activeDevice).toBeNull();
    expect(root.dialLimits).toBe(1);
    expect(nodeBodies()).toEqual([DIAL, HANGUP]);
    await settle(240000);
    expect(nodeBodies()).toEqual([DIAL, HANGUP]);
  });

  it("counts the limit only while the view is shown: back after three minutes, a fresh 120 s", async () => {
    await start();
    click(".dial");
    await settle(60000);
    act(() => root.setShown(false));
    await settle(180000);
    expect(root.connState).toBe("dialing");
    act(() => root.setShown(true));
    await settle(119999);
    expect(root.connState).toBe("dialing");
    await settle(1);
    expect(root.connState).toBe("idle");
  });

  it("tests the current status at once when the view comes back", async () => {
    await start();
    click(".dial");
    act(() => root.setShown(false));
    link = [up(1, 1)];
    await settle(10000);
    expect(root.connState).toBe("dialing");
    act(() => root.setShown(true));
    await settle(0);
    expect(root.connState).toBe("connected");
  });

  it("ends the limit's timer when the state moves on", async () => {
    await start();
    click(".dial");
    link = [up(1, 1)];
    await settle(5000);
    expect(root.connState).toBe("connected");
    await settle(200000);
    expect(root.connState).toBe("connected");
    expect(nodeBodies()).toEqual([DIAL]);
  });
});

describe("connected and disconnecting", () => {
  async function connect(): Promise<void> {
    await start();
    link = [up(1, 1)];
    click(".dial");
    await settle(5000);
    expect(root.connState).toBe("connected");
  }

  it("stays connected through P 0 and through failed polls", async () => {
    await connect();
    link = [up(1, 0), up(0, 0), "fail"];
    await settle(20000);
    expect(root.connState).toBe("connected");
  });

  it("one Disconnect click sends two hang-ups, the second after the first is answered, and goes idle on P 0", async () => {
    await connect();
    const first = deferred<Answer>();
    fake.on("POST", "/node", () => first.promise);
    click(".vpn-btn--disconnect");
    await settle(0);
    expect(nodeBodies()).toEqual([DIAL, HANGUP]);
    expect(root.connState).toBe("connected");
    fake.on("POST", "/node", jsonResponse({ ok: true }));
    first.resolve(jsonResponse({ ok: true }));
    await settle(0);
    expect(nodeBodies()).toEqual([DIAL, HANGUP, HANGUP]);
    expect(root.connState).toBe("disconnecting");
    expect(document.querySelector(".vpn-detail")!.textContent).toBe("Disconnecting...");
    link = [up(0, 0)];
    await settle(5000);
    expect(root.connState).toBe("idle");
    expect(root.activeDevice).toBeNull();
    expect(logs.at(-1)).toBe("[DevicesView] disconnecting → idle (P=0)");
  });

  it("sends nothing more and changes nothing when the first hang-up gets no answer", async () => {
    await connect();
    fake.on("POST", "/node", "fail");
    click(".vpn-btn--disconnect");
    await settle(0);
    expect(nodeBodies()).toEqual([DIAL, HANGUP]);
    expect(root.connState).toBe("connected");
  });

  it("two clicks before the first answer send four hang-ups", async () => {
    await connect();
    click(".vpn-btn--disconnect");
    click(".vpn-btn--disconnect");
    await settle(0);
    expect(nodeBodies()).toEqual([DIAL, HANGUP, HANGUP, HANGUP, HANGUP]);
  });

  it("ends disconnecting at the next failed poll", async () => {
    await connect();
    link = [up(1, 1)];
    click(".vpn-btn--disconnect");
    await settle(0);
    expect(root.connState).toBe("disconnecting");
    await settle(5000);
    expect(root.connState).toBe("disconnecting");
    link = ["fail"];
    await settle(5000);
    expect(root.connState).toBe("idle");
  });

  it.each([
    ["the dial limit", () => settle(1000)],
    ["a reset by the root", async () => act(() => root.reset())],
  ])("runs the second step after %s: disconnecting without a device, named —", async (_label, reset) => {
    await start();
    click(".dial");
    await settle(119000);
    const first = deferred<Answer>();
    fake.on("POST", "/node", () => first.promise);
    click(".vpn-btn--cancel");
    await settle(0);
    await reset();
    expect(root.connState).toBe("idle");
    first.resolve(jsonResponse({ ok: true }));
    await settle(0);
    expect(root.connState).toBe("disconnecting");
    expect(root.activeDevice).toBeNull();
    expect(document.querySelector(".vpn-name")!.textContent).toBe("—");
  });

  it("writes no line when the view does not log", async () => {
    await start(false);
    link = [up(1, 1)];
    click(".dial");
    await settle(5000);
    click(".vpn-btn--disconnect");
    link = [up(0, 0)];
    await settle(5000);
    expect(root.connState).toBe("idle");
    expect(logs).toEqual([]);
  });
});
