import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createImage,
  invokeCommand,
  listenHostEvent,
  pageWindow,
  setTaskbarOverlay,
  stopListening,
} from "./pageBridge";

const KEY = "ab".repeat(32);
type Reply = (message: { key: string; cmd: string; args: Record<string, unknown> }) => Promise<unknown>;

let postMessage: ReturnType<typeof vi.fn<Reply>>;

function installHost(reply: Reply, windowLabel: string | undefined = "main"): void {
  postMessage = vi.fn<Reply>(reply);
  window.__KESTROVA_BRIDGE__ = Object.freeze({ key: KEY, ...(windowLabel ? { windowLabel } : {}) });
  window.webkit = { messageHandlers: { kestrova: { postMessage } } };
}

beforeEach(() => {
  installHost(async () => ({ ok: true, value: null }));
});

afterEach(() => {
  delete window.__KESTROVA_BRIDGE__;
  delete window.webkit;
});

describe("invokeCommand", () => {
  it("posts key, command and arguments, and resolves with the value", async () => {
    installHost(async () => ({ ok: true, value: "c2VhbGVk" }));
    await expect(invokeCommand("encrypt_secret", { plaintext: "pw" })).resolves.toBe("c2VhbGVk");
    await invokeCommand("open_devtools");
    expect(postMessage.mock.calls.map(([m]) => m)).toEqual([
      { key: KEY, cmd: "encrypt_secret", args: { plaintext: "pw" } },
      { key: KEY, cmd: "open_devtools", args: {} },
    ]);
  });

  it.each([
    ["a string error", { ok: false, error: "Command x not allowed by ACL" }, "Command x not allowed by ACL"],
    ["an object error", { ok: false, error: { code: 7 } }, { code: 7 }],
  ])("rejects with %s itself", async (_label, envelope, expected) => {
    installHost(async () => envelope);
    const error = await invokeCommand("decrypt_secret", { ciphertext: "x" }).catch((e: unknown) => e);
    expect(error).toEqual(expected);
    expect(error).not.toBeInstanceOf(Error);
  });

  it("rejects with the message text when the channel itself fails", async () => {
    installHost(async () => {
      throw new Error("refused by host");
    });
    await expect(invokeCommand("open_devtools")).rejects.toBe("refused by host");
  });

  it("rejects a reply that is no envelope", async () => {
    installHost(async () => undefined);
    await expect(invokeCommand("open_devtools")).rejects.toBe("malformed host reply");
  });

  it.each([
    ["the injected bridge object", () => delete window.__KESTROVA_BRIDGE__],
    ["the message handler", () => delete window.webkit!.messageHandlers!.kestrova],
    ["the webkit object", () => delete window.webkit],
  ])("rejects without calling the host when %s is missing", async (_label, remove) => {
    remove();
    await expect(invokeCommand("open_devtools")).rejects.toBe("host bridge unavailable");
    expect(postMessage).not.toHaveBeenCalled();
  });

  function nested(levels: number): unknown {
    let value: unknown = "leaf";
    for (let i = 0; i < levels; i++) value = [value];
    return value;
  }

  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;

  it.each([
    ["a function", { plaintext: () => "pw" }, /function at args\.plaintext/],
    ["a symbol deep inside", { list: [1, { s: Symbol("x") }] }, /symbol at args\.list\.1\.s/],
    ["a bigint", { n: 1n }, /bigint/],
    ["very deep nesting", { deep: nested(200) }, /nested deeper/],
    ["a reference cycle", cyclic, /nested deeper/],
    ["a toJSON that answers a function", { v: { toJSON: () => () => 1 } }, /function/],
  ])("rejects %s at once, without posting", async (_label, args, message) => {
    const error = await invokeCommand("encrypt_secret", args as Record<string, unknown>).catch((e: unknown) => e);
    expect(error).toMatch(message);
    expect(postMessage).not.toHaveBeenCalled();
  });

  it("posts a plain JSON copy of its arguments", async () => {
    const args = {
      when: new Date(Date.UTC(2026, 0, 2)),
      gone: undefined,
      list: [undefined, NaN, "x"],
      deep: nested(40),
    };
    await invokeCommand("encrypt_secret", args);
    const posted = postMessage.mock.calls[0]![0].args;
    expect(posted).toEqual({ when: "2026-01-02T00:00:00.000Z", list: [null, null, "x"], deep: nested(40) });
    expect("gone" in posted).toBe(false);
    expect(posted.deep).not.toBe(args.deep);
  });
});

describe("host events", () => {
  it("routes each emit to its own handler until it is unlistened", async () => {
    let nextEventId = 10;
    installHost(async ({ cmd }) => ({ ok: true, value: cmd === "plugin:event|listen" ? nextEventId++ : null }));
    const first = vi.fn();
    const second = vi.fn();
    const unlistenFirst = await listenHostEvent("sidecar-ready", first);
    await listenHostEvent("sidecar-log", second);

    const [firstListen, secondListen] = postMessage.mock.calls.map(([m]) => m);
    expect(firstListen).toMatchObject({ cmd: "plugin:event|listen", args: { event: "sidecar-ready" } });
    const firstId = firstListen!.args.handler as number;
    const secondId = secondListen!.args.handler as number;
    expect(typeof firstId).toBe("number");
    expect(secondId).not.toBe(firstId);

    window.__KESTROVA_EMIT__!(firstId, { event: "sidecar-ready", id: 10, payload: null });
    window.__KESTROVA_EMIT__!(secondId, { event: "sidecar-log", id: 11, payload: "line" });
    expect(first).toHaveBeenCalledExactlyOnceWith({ event: "sidecar-ready", id: 10, payload: null });
    expect(second).toHaveBeenCalledExactlyOnceWith({ event: "sidecar-log", id: 11, payload: "line" });

    await unlistenFirst();
    expect(postMessage.mock.calls.at(-1)![0]).toEqual({
      key: KEY,
      cmd: "plugin:event|unlisten",
      args: { event: "sidecar-ready", eventId: 10 },
    });
    window.__KESTROVA_EMIT__!(firstId, { event: "sidecar-ready", id: 10, payload: null });
    window.__KESTROVA_EMIT__!(9999, { event: "sidecar-ready", id: 10, payload: null });
    expect(first).toHaveBeenCalledTimes(1);
  });

  it("drops the handler when the listen is refused", async () => {
    installHost(async () => ({ ok: false, error: "Command plugin:event|listen not allowed by ACL" }));
    const handler = vi.fn();
    await expect(listenHostEvent("sidecar-ready", handler)).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
    const handlerId = postMessage.mock.calls[0]![0].args.handler as number;
    window.__KESTROVA_EMIT__!(handlerId, { event: "sidecar-ready", id: 1, payload: null });
    expect(handler).not.toHaveBeenCalled();
  });

  it("passes a failed unlisten on to its caller", async () => {
    await expect(stopListening("sidecar-ready", 3)).resolves.toBeUndefined();
    installHost(async () => ({ ok: false, error: "gone" }));
    await expect(stopListening("sidecar-ready", 3)).rejects.toBe("gone");
  });
});

describe("pageWindow", () => {
  it("names the injected window, main when none is injected", () => {
    installHost(async () => null, "settings");
    expect(pageWindow()).toEqual({ label: "settings" });
    installHost(async () => null, undefined);
    expect(pageWindow()).toEqual({ label: "main" });
    delete window.__KESTROVA_BRIDGE__;
    expect(pageWindow()).toEqual({ label: "main" });
  });
});

describe("image and overlay calls", () => {
  it("sends the pixels as a plain array of numbers and answers the resource id", async () => {
    installHost(async () => ({ ok: true, value: 7 }));
    await expect(createImage(new Uint8Array([0, 128, 255, 1]), 1, 1)).resolves.toBe(7);
    const { cmd, args } = postMessage.mock.calls[0]![0];
    expect(cmd).toBe("plugin:image|new");
    expect(args).toEqual({ rgba: [0, 128, 255, 1], width: 1, height: 1 });
    expect(Array.isArray(args.rgba)).toBe(true);
  });

  it("rejects an id that is not a whole number", async () => {
    installHost(async () => ({ ok: true, value: "7" }));
    await expect(createImage(new Uint8Array(4), 1, 1)).rejects.toBe("malformed host reply");
  });

  it("sets an overlay with its image and removes it without a value member", async () => {
    await setTaskbarOverlay({ label: "main" }, 7);
    await setTaskbarOverlay({ label: "main" });
    const [set, remove] = postMessage.mock.calls.map(([m]) => m);
    expect(set).toMatchObject({ cmd: "plugin:window|set_overlay_icon", args: { label: "main", value: 7 } });
    expect(remove!.cmd).toBe("plugin:window|set_overlay_icon");
    expect(remove!.args).toEqual({ label: "main" });
    expect("value" in remove!.args).toBe(false);
  });
});
