import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dialStage } from "../lib/connState";
import type { VpnStatus } from "../lib/sidecarClient";
import { deferred, useFakeClock } from "../test/clock";
import { settle } from "../test/settle";
import { installFakeFetch, jsonResponse, textResponse, type Answer, type FakeFetch } from "../test/fakeFetch";
import { useVpnStatus } from "./useVpnStatus";

let fake: FakeFetch;
let logs: string[];
let warnings: unknown[][];

beforeEach(() => {
  useFakeClock();
  fake = installFakeFetch();
  logs = [];
  warnings = [];
  vi.spyOn(console, "log").mockImplementation((...items: unknown[]) => void logs.push(items.join(" ")));
  vi.spyOn(console, "warn").mockImplementation((...items: unknown[]) => void warnings.push(items));
});

afterEach(() => {
  vi.useRealTimers();
});

/** Hands out the given answers to successive polls, one each. */
function answerPolls(...answers: Answer[]): void {
  let next = 0;
  fake.on("POST", "/ping", () => answers[Math.min(next++, answers.length - 1)]!);
}

const polls = () => fake.callsTo("POST", "/ping").length;

describe("the status poll", () => {
  it("polls at once and every 5 s without waiting for answers, starting from the default value", async () => {
    fake.on("POST", "/ping", "hang");
    const { result } = renderHook(() => useVpnStatus());
    expect(result.current).toEqual({ O: 0, P: 0, N: "{}" });
    expect(polls()).toBe(1);
    await settle(4999);
    expect(polls()).toBe(1);
    await settle(1);
    expect(polls()).toBe(2);
    await settle(15000);
    expect(polls()).toBe(5);
  });

  it("keeps each answer whole, logs it, and gives a new value even when nothing changed", async () => {
    const answer = {
      O: 1,
      P: 1,
      N: '{"tun0":"10.8.0.6/24","lan0":"192.168.1.20/24"}',
      deviceIp: "10.8.0.1",
      extra: [1],
    };
    answerPolls(jsonResponse(answer));
    const { result } = renderHook(() => useVpnStatus());
    await settle(0);
    const first = result.current;
    expect(first).toEqual(answer);
    await settle(5000);
    expect(result.current).toEqual(answer);
    expect(result.current).not.toBe(first);
    expect(logs).toEqual([
      "[VPN] O changed: 0 → 1",
      '[VPN poll] O=1 P=1 ifaces=[tun0, lan0] N={"tun0":"10.8.0.6/24","lan0":"192.168.1.20/24"}',
      '[VPN poll] O=1 P=1 ifaces=[tun0, lan0] N={"tun0":"10.8.0.6/24","lan0":"192.168.1.20/24"}',
    ]);
  });

  it.each([
    ["no answer", "fail" as Answer],
    ["a body that is not JSON", textResponse("<html>")],
    ["JSON null", jsonResponse(null)],
  ])("after %s warns, falls back to a fresh default and keeps the remembered O", async (_label, failure) => {
    answerPolls(jsonResponse({ O: 1, P: 0, N: "{}" }), failure, failure, jsonResponse({ O: 1, P: 1, N: "[]" }));
    const { result } = renderHook(() => useVpnStatus());
    await settle(5000);
    const fallback = result.current;
    expect(fallback).toEqual({ O: 0, P: 0, N: "{}" });
    await settle(5000);
    expect(result.current).toEqual({ O: 0, P: 0, N: "{}" });
    expect(result.current).not.toBe(fallback);
    expect(warnings).toHaveLength(2);
    expect(warnings[0]![0]).toBe("[VPN poll] ping failed:");
    expect(warnings[0]![1]).toBeInstanceOf(Error);
    await settle(5000);
    expect(result.current.P).toBe(1);
    // The O of before the failures comes back: no change is logged.
    expect(logs.filter((line) => line.startsWith("[VPN] O changed"))).toEqual(["[VPN] O changed: 0 → 1"]);
  });

  it.each([
    [
      "an answer without O",
      { P: 0, N: "{}" },
      "[VPN] O changed: 0 → undefined",
      "[VPN poll] O=undefined P=0 ifaces=[] N={}",
    ],
    ["O as text", { O: "1", P: "1", N: "{}" }, "[VPN] O changed: 0 → 1", "[VPN poll] O=1 P=1 ifaces=[] N={}"],
    ["N that is not JSON", { O: 0, P: 0, N: "eth0" }, null, "[VPN poll] O=0 P=0 ifaces=[] N=eth0"],
    ["N as JSON null", { O: 0, P: 0, N: "null" }, null, "[VPN poll] O=0 P=0 ifaces=[] N=null"],
    ["N as a list", { O: 0, P: 0, N: '["a","b"]' }, null, '[VPN poll] O=0 P=0 ifaces=[0, 1] N=["a","b"]'],
  ])("logs %s as received, the change line at most once", async (_label, answer, change, poll) => {
    answerPolls(jsonResponse(answer));
    renderHook(() => useVpnStatus());
    await settle(5000);
    expect(logs).toEqual(change ? [change, poll, poll] : [poll, poll]);
  });

  it("follows the order in which overlapping answers complete", async () => {
    const slow = deferred<Answer>();
    const answers: (Answer | Promise<Answer>)[] = [slow.promise, jsonResponse({ O: 1, P: 1, N: "{}" })];
    let next = 0;
    fake.on("POST", "/ping", () => answers[next++] ?? "hang");
    const { result } = renderHook(() => useVpnStatus());
    await settle(5000);
    expect(result.current.P).toBe(1);
    slow.resolve(jsonResponse({ O: 0, P: 0, N: "{}", late: true }));
    await settle(0);
    expect(result.current).toEqual({ O: 0, P: 0, N: "{}", late: true });
  });

  it("stops polling and drops late answers once gone", async () => {
    const late = deferred<Answer>();
    fake.on("POST", "/ping", () => late.promise);
    const { unmount } = renderHook(() => useVpnStatus());
    act(() => unmount());
    late.resolve("fail");
    await settle(20000);
    expect(polls()).toBe(1);
    expect(warnings).toEqual([]);
  });
});

describe("dialStage", () => {
  it.each([
    [{ O: 0, P: 0 }, 1],
    [{ O: 1, P: 0 }, 2],
    [{ O: 0, P: 1 }, 3],
    [{ O: 1, P: 1 }, 3],
    [{ O: "1", P: "1" }, 1],
    [{}, 1],
  ])("of %j is %i", (flags, stage) => {
    expect(dialStage({ N: "{}", ...flags } as unknown as VpnStatus)).toBe(stage);
  });
});
