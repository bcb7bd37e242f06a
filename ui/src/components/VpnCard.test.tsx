import { act, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../i18n/translations";
import type { ConnState, PingMs } from "../lib/connState";
import { interfaceClass, parseInterfaces } from "../lib/interfaces";
import type { VpnStatus } from "../lib/sidecarClient";
import { deferred, useFakeClock } from "../test/clock";
import { settle } from "../test/settle";
import { installFakeFetch, jsonResponse, textResponse, type Answer, type FakeFetch } from "../test/fakeFetch";
import { VpnCard, pingClass, type VpnCardProps } from "./VpnCard";

const { t } = makeTranslator("en");
const HANGUP = '{"command":"hangup","ip":""}';

let fake: FakeFetch;
beforeEach(() => {
  useFakeClock();
  fake = installFakeFetch();
});
afterEach(() => {
  vi.useRealTimers();
});

function status(members: Partial<VpnStatus> & Record<string, unknown> = {}): VpnStatus {
  return { O: 0, P: 0, N: "{}", ...members };
}

function card(props: Partial<VpnCardProps> = {}) {
  const all: VpnCardProps = {
    connState: "dialing",
    deviceName: "Pump 2",
    status: status(),
    onDisconnect: () => {},
    t,
    ...props,
  };
  const result = render(<VpnCard {...all} />);
  return { ...result, rerenderWith: (more: Partial<VpnCardProps>) => result.rerender(<VpnCard {...all} {...more} />) };
}

const $ = (selector: string) => document.querySelector(selector);
const $$ = (selector: string) => [...document.querySelectorAll(selector)];

function chips(): string[][] {
  return $$(".vpn-iface").map((chip) => [
    chip.className,
    chip.querySelector(".vpn-iface-name")!.textContent!,
    chip.querySelector("em")!.textContent!,
  ]);
}

describe("parseInterfaces and interfaceClass", () => {
  it.each([
    ['{"eth0":"1.2.3.4/8"}', { eth0: "1.2.3.4/8" }],
    ['["10.0.0.5"]', { 0: "10.0.0.5" }],
    ["null", {}],
    ["42", {}],
    ['"eth0"', {}],
    ["true", {}],
    ["{broken", {}],
    [undefined, {}],
  ])("parses %j to %j", (text, parsed) => {
    expect({ ...parseInterfaces(text) }).toEqual(parsed);
  });

  it.each([
    ["tun1", "iface-tun"],
    ["wg0", "iface-wg"],
    ["ppp0", "iface-pptp"],
    ["pptpd0", "iface-pptp"],
    ["lan2", "iface-lan"],
    ["wan", "iface-wan"],
    ["wwan0", "iface-wan"],
    ["wan0", null],
    ["LAN1", null],
    ["eth0", null],
  ])("gives %s the class %s", (name, cls) => {
    expect(interfaceClass(name)).toBe(cls);
  });
});

describe("pingClass", () => {
  it.each([
    [29, "ping-great"],
    [30, "ping-good"],
    [79, "ping-good"],
    [80, "ping-ok"],
    [199, "ping-ok"],
    [200, "ping-bad"],
    [undefined, "ping-bad"],
    ["12", "ping-bad"],
  ])("grades %j as %s", (ms, cls) => {
    expect(pingClass(ms)).toBe(cls);
  });
});

describe("drawing", () => {
  beforeEach(() => {
    fake.on("GET", "/device-ping", "hang");
  });

  it("draws nothing while idle", () => {
    const { container } = card({ connState: "idle" });
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [{ O: 0, P: 0 }, ["vpn-progress-step active", "vpn-progress-step", "vpn-progress-step"]],
    [{ O: 1, P: 0 }, ["vpn-progress-step done", "vpn-progress-step active", "vpn-progress-step"]],
    [{ O: 0, P: 1 }, ["vpn-progress-step done", "vpn-progress-step done", "vpn-progress-step active"]],
  ])("while dialing with %j marks the stages %j", (flags, classes) => {
    card({ connState: "dialing", status: status(flags) });
    expect($(".vpn-card")!.className).toBe("vpn-card vpn-card--dialing");
    expect($$(".vpn-progress-step").map((step) => step.className)).toEqual(classes);
    expect($(".vpn-progress")!.textContent).toBe("Stage 1›Stage 2›Stage 3");
    expect($$(".vpn-progress-entry").map((entry) => entry.querySelectorAll(".vpn-progress-sep").length)).toEqual([
      0, 1, 1,
    ]);
    expect($(".vpn-progress > svg.vpn-spinner")!.getAttribute("width")).toBe("14");
    const cancel = $("button.vpn-btn--cancel") as HTMLButtonElement;
    expect(cancel.title).toBe("Cancel connection");
    expect(cancel.textContent).toBe("");
    expect($(".vpn-ifaces, .vpn-ifaces-loading, .vpn-ping")).toBeNull();
  });

  it("while disconnecting shows the name placeholder and the detail line, no badge and no button", () => {
    card({ connState: "disconnecting", deviceName: null, status: status({ O: 1, P: 1, N: '{"lan0":"1.1.1.1/24"}' }) });
    expect($(".vpn-card")!.className).toBe("vpn-card vpn-card--disconnecting");
    expect($(".vpn-name")!.textContent).toBe("—");
    expect($(".vpn-detail")!.textContent).toBe("Disconnecting...");
    expect($("button, .vpn-ping, .vpn-progress, .vpn-ifaces")).toBeNull();
  });

  it("while connected shows the shield, the badge, the interfaces and the disconnect button", () => {
    card({ connState: "connected", status: status({ O: 1, P: 1, N: '{"lan0":"192.168.1.20/24"}' }) });
    expect($(".vpn-card")!.className).toBe("vpn-card vpn-card--connected");
    expect($(".vpn-icon > svg path")!.getAttribute("d")).toBe("M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z");
    expect($(".vpn-name-row")!.textContent).toBe("Pump 2— ms");
    expect($(".vpn-ping")!.className).toBe("vpn-ping ping-wait");
    const button = $("button.vpn-btn--disconnect")!;
    expect(button.textContent).toBe("Disconnect");
    expect(button.querySelector("svg path")!.getAttribute("d")).toBe("M18.36 6.64A9 9 0 1 1 5.64 6.64");
  });

  it.each([
    ["only tun0: the loading line, no vpn chip", '{"tun0":"10.8.0.6/24"}', "10.8.0.1", []],
    [
      "tun0 and eth0",
      '{"tun0":"10.8.0.6/24","eth0":"192.168.1.20/24"}',
      "10.8.0.1",
      [
        ["vpn-iface iface-tun", "vpn", "10.8.0.1"],
        ["vpn-iface", "eth0", "192.168.1.20"],
      ],
    ],
    [
      "every kind, pptpd_ppp dropped, no deviceIp",
      '{"tun1":"10.0.0.5","wg0":"10.1.0.1/16","ppp0":"10.2.0.1/32","pptpd_ppp0":"10.3.0.1/32","pptpd0":"10.4.0.1/8","lan2":"192.168.2.1/24","wan":"1.2.3.4/30","wwan0":"5.6.7.8/30","wan0":"9.9.9.9/8","LAN1":"172.16.0.1/12"}',
      "",
      [
        ["vpn-iface iface-tun", "tun1", "10.0.0.5"],
        ["vpn-iface iface-wg", "wg0", "10.1.0.1"],
        ["vpn-iface iface-pptp", "ppp0", "10.2.0.1"],
        ["vpn-iface iface-pptp", "pptpd0", "10.4.0.1"],
        ["vpn-iface iface-lan", "lan2", "192.168.2.1"],
        ["vpn-iface iface-wan", "wan", "1.2.3.4"],
        ["vpn-iface iface-wan", "wwan0", "5.6.7.8"],
        ["vpn-iface", "wan0", "9.9.9.9"],
        ["vpn-iface", "LAN1", "172.16.0.1"],
      ],
    ],
    ["a list, positions as names", '["10.9.0.2/24"]', undefined, [["vpn-iface", "0", "10.9.0.2"]]],
    ["N that is not JSON", "tun0 up", "10.8.0.1", []],
  ])("interfaces: %s", (_label, n, deviceIp, expected) => {
    card({
      connState: "connected",
      status: status({ O: 1, P: 1, N: n, ...(deviceIp === undefined ? {} : { deviceIp }) }),
    });
    expect(chips()).toEqual(expected);
    if (expected.length === 0) {
      expect($(".vpn-ifaces")).toBeNull();
      expect($(".vpn-ifaces-loading")!.textContent).toBe(" Loading interfaces...");
      expect($(".vpn-ifaces-loading > svg.vpn-spinner")!.getAttribute("width")).toBe("11");
    } else {
      expect($(".vpn-ifaces-loading")).toBeNull();
    }
  });

  it("follows each status: chips give way to the loading line when the sidecar stops listing them", () => {
    const { rerenderWith } = card({ connState: "connected", status: status({ N: '{"lan0":"1.1.1.1/24"}' }) });
    expect(chips()).toHaveLength(1);
    rerenderWith({ status: status() });
    expect(chips()).toEqual([]);
    expect($(".vpn-ifaces-loading")).not.toBeNull();
  });
});

describe("the ping", () => {
  function pings(...answers: (Answer | Promise<Answer>)[]) {
    let next = 0;
    fake.on("GET", "/device-ping", () => answers[Math.min(next++, answers.length - 1)]!);
  }

  it.each([
    ["a number", jsonResponse({ ms: 42 }), 42, "vpn-ping ping-good", "42 ms"],
    ["an answer without ms", jsonResponse({}), undefined, "vpn-ping ping-bad", " ms"],
    ["no answer", "fail" as Answer, null, "vpn-ping ping-wait", "— ms"],
    ["a body that is not JSON", textResponse("nope"), null, "vpn-ping ping-wait", "— ms"],
  ])("shows %s and hands it on unchanged", async (_label, answer, value, cls, text) => {
    pings(answer);
    const seen: PingMs[] = [];
    card({ connState: "connected", onPingChange: (ms) => seen.push(ms) });
    await settle(0);
    expect(seen).toEqual([value]);
    expect($(".vpn-ping")!.className).toBe(cls);
    expect($(".vpn-ping")!.textContent).toBe(text);
  });

  it("asks at once and every 5 s while connected, then stops and reports null in other states", async () => {
    pings(jsonResponse({ ms: 12 }), jsonResponse({ ms: 250 }));
    const seen: PingMs[] = [];
    const { rerenderWith } = card({ connState: "connected", onPingChange: (ms) => seen.push(ms) });
    await settle(0);
    expect(fake.callsTo("GET", "/device-ping")).toHaveLength(1);
    expect($(".vpn-ping")!.className).toBe("vpn-ping ping-great");
    await settle(5000);
    expect(fake.callsTo("GET", "/device-ping")).toHaveLength(2);
    expect($(".vpn-ping")!.textContent).toBe("250 ms");
    rerenderWith({ connState: "disconnecting" });
    await settle(15000);
    expect(fake.callsTo("GET", "/device-ping")).toHaveLength(2);
    expect(seen).toEqual([12, 250, null]);
  });

  it("drops answers that come after the state changed or the card went away", async () => {
    const first = deferred<Answer>();
    const second = deferred<Answer>();
    pings(first.promise, second.promise);
    const seen: PingMs[] = [];
    const { rerenderWith, unmount } = card({ connState: "connected", onPingChange: (ms) => seen.push(ms) });
    await settle(0);
    rerenderWith({ connState: "disconnecting" });
    await settle(0);
    first.resolve(jsonResponse({ ms: 10 }));
    await settle(0);
    rerenderWith({ connState: "connected" });
    await settle(0);
    act(() => unmount());
    second.resolve(jsonResponse({ ms: 20 }));
    await settle(0);
    // The card that leaves does not report again: the transition that removed it clears pingMs.
    expect(seen).toEqual([null]);
  });

  it("lets the answer that completes last win when requests overlap", async () => {
    const slow = deferred<Answer>();
    pings(slow.promise, jsonResponse({ ms: 40 }));
    const seen: PingMs[] = [];
    card({ connState: "connected", onPingChange: (ms) => seen.push(ms) });
    await settle(5000);
    slow.resolve(jsonResponse({ ms: 300 }));
    await settle(0);
    expect(seen).toEqual([40, 300]);
    expect($(".vpn-ping")!.textContent).toBe("300 ms");
  });

  it("starts a new card at — ms and asks at once", async () => {
    pings(jsonResponse({ ms: 33 }));
    const first = card({ connState: "connected" });
    await settle(0);
    expect($(".vpn-ping")!.textContent).toBe("33 ms");
    act(() => first.unmount());
    fake.on("GET", "/device-ping", "hang");
    card({ connState: "connected" });
    expect($(".vpn-ping")!.textContent).toBe("— ms");
    expect(fake.callsTo("GET", "/device-ping")).toHaveLength(2);
  });
});

describe("the button", () => {
  beforeEach(() => {
    fake.on("GET", "/device-ping", "hang");
  });

  it.each<[ConnState, string]>([
    ["dialing", "button.vpn-btn--cancel"],
    ["connected", "button.vpn-btn--disconnect"],
  ])(
    "while %s hangs up, and only on the answer (whatever its status) hands over to onDisconnect",
    async (state, selector) => {
      const answer = deferred<Answer>();
      fake.on("POST", "/node", () => answer.promise);
      const onDisconnect = vi.fn();
      card({ connState: state, onDisconnect });
      act(() => ($(selector) as HTMLButtonElement).click());
      await settle(0);
      expect(fake.callsTo("POST", "/node").map((call) => call.init?.body)).toEqual([HANGUP]);
      expect(onDisconnect).not.toHaveBeenCalled();
      answer.resolve(textResponse("busy", 500));
      await settle(0);
      expect(onDisconnect).toHaveBeenCalledOnce();
    },
  );

  it("does nothing more when the hang-up gets no answer", async () => {
    fake.on("POST", "/node", "fail");
    const onDisconnect = vi.fn();
    card({ connState: "connected", onDisconnect });
    act(() => ($(".vpn-btn--disconnect") as HTMLButtonElement).click());
    await settle(0);
    expect(onDisconnect).not.toHaveBeenCalled();
    expect($(".vpn-card--connected")).not.toBeNull();
  });

  it("stays clickable while the first request is under way: two clicks run two sequences", async () => {
    const answers = [deferred<Answer>(), deferred<Answer>()];
    let next = 0;
    fake.on("POST", "/node", () => answers[next++]!.promise);
    const onDisconnect = vi.fn();
    const { unmount } = card({ connState: "dialing", onDisconnect });
    const cancel = $(".vpn-btn--cancel") as HTMLButtonElement;
    act(() => cancel.click());
    act(() => cancel.click());
    await settle(0);
    expect(fake.callsTo("POST", "/node")).toHaveLength(2);
    // The second step runs even when the card is gone by then.
    act(() => unmount());
    for (const answer of answers) answer.resolve(jsonResponse({ ok: true }));
    await settle(0);
    expect(onDisconnect).toHaveBeenCalledTimes(2);
  });
});
