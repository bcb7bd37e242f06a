import { act, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../i18n/translations";
import type { Device } from "../lib/deviceTree";
import { fakeBridge } from "../test/fakeBridge";
import { installFakeFetch, jsonResponse, textResponse, type FakeFetch } from "../test/fakeFetch";
import type { DevicesViewProps } from "./DevicesView";

vi.mock("../lib/pageBridge", async () => (await import("../test/fakeBridge")).fakeBridgeModule);

const { DevicesView } = await import("./DevicesView");
const en = makeTranslator("en").t;

// Two devices named "Pump" in different groups, a group two levels down, a
// device without a link hash, and items that are not devices.
const CLOUD = [
  [
    { type: "box", path: null, name: "Solo", link: "hs", ip: "10.0.0.9", status: "1" },
    { type: "box", path: "Acc||Plant", name: "Pump", link: "h1", ip: "10.0.0.1", status: "1" },
    { type: "user", path: "Acc||Plant", name: "someone" },
    { type: "box", path: "Acc||Plant||Line", name: "Pump", link: "h2", ip: "10.0.0.2", status: "0" },
  ],
  [
    { type: "box", path: "Acc||Plant||Line||Deep", name: "Valve", link: "h3", ip: "10.0.0.3", status: "0" },
    { type: "box", path: "Acc||Office", name: "Printer", ip: "10.0.0.4", status: "0" },
  ],
];
const ALL_DEVICES = 5;

let fake: FakeFetch;
let calls: string[];

beforeEach(() => {
  fake = installFakeFetch();
  fakeBridge.reset();
  calls = [];
});

afterEach(() => {
  vi.useRealTimers();
});

// Reading a Response body takes a few turns of the event loop.
async function settle(): Promise<void> {
  for (let round = 0; round < 3; round++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

function recorder(name: string) {
  return vi.fn((value?: unknown) => {
    const shown = typeof value === "object" && value !== null ? (value as Device).name : JSON.stringify(value);
    calls.push(`${name} ${shown}`);
  });
}

function props(overrides: Partial<DevicesViewProps> = {}): DevicesViewProps {
  return {
    status: { O: 0, P: 0, N: "{}" },
    favorites: [],
    hideDisconnected: false,
    onToggleFavorite: recorder("onToggleFavorite"),
    t: en,
    connState: "idle",
    activeDevice: null,
    onConnStateChange: recorder("onConnStateChange"),
    onActiveDeviceChange: recorder("onActiveDeviceChange"),
    onPingChange: recorder("onPingChange"),
    ...overrides,
  };
}

function signedIn(cloud: Parameters<FakeFetch["on"]>[2] = jsonResponse(CLOUD)): void {
  localStorage.setItem("prihlaseni", '{"username":"ann","password":"c2VhbGVk"}');
  fakeBridge.allow("decrypt_secret", { ok: true, value: "plain pw" });
  fake.on("POST", "/cloud/getClient", cloud);
}

async function mount(overrides: Partial<DevicesViewProps> = {}) {
  const result = render(<DevicesView {...props(overrides)} />);
  await settle();
  return {
    ...result,
    update: async (more: Partial<DevicesViewProps>) => {
      result.rerender(<DevicesView {...props({ ...overrides, ...more })} />);
      await settle();
    },
  };
}

const rows = () =>
  [...document.querySelectorAll(".device-item")].map((row) => ({
    name: row.querySelector(".device-name")!.textContent,
    classes: row.className,
    star: row.querySelector(".star-btn")?.textContent ?? null,
  }));
const errorLine = () => document.querySelector(".error-text")?.textContent ?? null;
const resultLine = () => document.querySelector(".search-results-info")?.textContent ?? null;
const searchBox = () => screen.getByPlaceholderText(en("searchDevices")) as HTMLInputElement;
const search = (text: string) => fireEvent.input(searchBox(), { target: { value: text } });
const rowNamed = (name: string, nth = 0) =>
  [...document.querySelectorAll(".device-item")].filter((r) => r.querySelector(".device-name")!.textContent === name)[
    nth
  ] as HTMLElement;

describe("loading the device list", () => {
  it.each([
    ["nothing stored", null],
    ["a user name with an empty password", '{"username":"ann","password":""}'],
    ["an empty user name", '{"username":"","password":"c2Vj"}'],
    ["text that is not JSON", "{"],
  ])("with %s shows unameEmpty and sends nothing", async (_label, stored) => {
    if (stored !== null) localStorage.setItem("prihlaseni", stored);
    await mount();
    expect(errorLine()).toBe(en("unameEmpty"));
    expect(document.querySelector(".loading-cloud")).toBeNull();
    expect(fake.calls).toEqual([]);
    expect(fakeBridge.invokeCommand).not.toHaveBeenCalled();
  });

  it.each([
    ["decrypted", { ok: true, value: "plain & pw" } as const, "plain & pw"],
    ["that cannot be decrypted, as stored", { ok: false, error: "not protected" } as const, "c2VhbGVk"],
  ])("sends the password %s", async (_label, decrypt, sent) => {
    signedIn("hang");
    fakeBridge.allow("decrypt_secret", decrypt);
    await mount();
    expect(fakeBridge.invokeCommand).toHaveBeenCalledWith("decrypt_secret", { ciphertext: "c2VhbGVk" });
    const body = new URLSearchParams(String(fake.callsTo("POST", "/cloud/getClient")[0]!.init!.body));
    expect([...body]).toEqual([
      ["method", "getClient"],
      ["email", "ann"],
      ["password", sent],
      ["rememberMe", "true"],
    ]);
    expect(document.querySelector(".loading-cloud")!.textContent).toBe(en("cloudConnecting"));
    expect(document.querySelector(".loading-cloud .loading-spinner")).not.toBeNull();
    expect(errorLine()).toBeNull();
  });

  it.each([
    ["401", textResponse("[]", 401), en("badCredentials")],
    ["an error object", jsonResponse({ error: null }), en("badCredentials")],
    ["500", textResponse("", 500), en("cloudNotConnected")],
    ["no answer", "fail" as const, en("cloudNotConnected")],
  ])("tells %s apart on the error line", async (_label, answer, text) => {
    signedIn(answer);
    await mount();
    expect(errorLine()).toBe(text);
    expect(document.querySelector(".loading-cloud")).toBeNull();
  });

  it("loads again in the new language, keeping the earlier tree when that load fails", async () => {
    signedIn();
    const view = await mount();
    expect(rows()).toHaveLength(ALL_DEVICES);
    fake.on("POST", "/cloud/getClient", textResponse("", 503));
    const de = makeTranslator("de").t;
    await view.update({ t: de });
    expect(fake.callsTo("POST", "/cloud/getClient")).toHaveLength(2);
    expect(errorLine()).toBe(de("cloudNotConnected"));
    expect(rows()).toHaveLength(ALL_DEVICES);
    expect(document.querySelector(".topbar-title")!.textContent).toBe(de("devices"));
  });

  // Only the latest load reports. (An answer after the view left could not show in any case:
  // Preact drops what is set on a view that is gone.)
  it("ignores the answer of a load that a newer one replaced", async () => {
    const answers: ((response: Response) => void)[] = [];
    signedIn(() => new Promise<Response>((resolve) => answers.push(resolve)));
    const view = await mount();
    const de = makeTranslator("de").t;
    await view.update({ t: de });
    expect(answers).toHaveLength(2);
    answers[0]!(jsonResponse(CLOUD));
    await settle();
    expect(rows()).toEqual([]);
    expect(document.querySelector(".loading-cloud")!.textContent).toBe(de("cloudConnecting"));
    answers[1]!(textResponse("", 503));
    await settle();
    expect(rows()).toEqual([]);
    expect(errorLine()).toBe(de("cloudNotConnected"));
    expect(document.querySelector(".loading-cloud")).toBeNull();
  });
});

describe("the device tree", () => {
  it("draws rows and nested groups with their marks, stars and depth classes", async () => {
    signedIn();
    // One favourite by hash, one without a hash that matches the device without a link.
    await mount({ favorites: [{ openhash: "h1", name: "Pump" }, { name: "no hash" }] });
    expect(rows()).toEqual([
      { name: "Solo", classes: "device-item", star: "☆" },
      { name: "Pump", classes: "device-item", star: "★" },
      { name: "Pump", classes: "device-item", star: "☆" },
      { name: "Valve", classes: "device-item", star: "☆" },
      { name: "Printer", classes: "device-item", star: "★" },
    ]);
    expect(rowNamed("Solo").querySelector(".device-dot")!.className).toBe("device-dot on");
    expect(rowNamed("Solo").querySelector(".device-status-label")!.textContent).toBe("online");
    expect(rowNamed("Valve").querySelector(".device-dot")!.className).toBe("device-dot off");
    expect(rowNamed("Valve").querySelector(".device-status-label")!.className).toBe("device-status-label off");
    expect(rowNamed("Valve").querySelector(".device-status-label")!.textContent).toBe("offline");
    expect(rowNamed("Pump").querySelector(".star-btn")!.className).toBe("star-btn starred");
    expect(screen.getAllByRole("button", { name: "Toggle favorite" })).toHaveLength(ALL_DEVICES);
    expect([...document.querySelectorAll(".group-header")].map((h) => [h.className, h.textContent])).toEqual([
      ["group-header", "Plant▾"],
      ["group-header group-header--d1", "Line▾"],
      ["group-header group-header--d2", "Deep▾"],
      ["group-header", "Office▾"],
    ]);

    fireEvent.click(screen.getByText("Plant"));
    expect(screen.getByText("Plant").parentElement!.textContent).toBe("Plant▸");
    expect(rows().map((r) => r.name)).toEqual(["Solo", "Printer"]);
  });

  it("stars without dialling", async () => {
    signedIn();
    await mount();
    fireEvent.click(rowNamed("Valve").querySelector(".star-btn")!);
    expect(calls).toEqual(["onToggleFavorite Valve"]);
    expect(fake.callsTo("POST", "/node")).toHaveLength(0);
  });

  it("shows an empty body when every device is offline and hidden", async () => {
    const offline = CLOUD.map((list) => list.map((item) => ({ ...item, status: "0" })));
    signedIn(jsonResponse(offline));
    await mount({ hideDisconnected: true });
    expect(document.querySelector(".view-body")!.childElementCount).toBe(0);
  });
});

describe("search", () => {
  beforeEach(() => signedIn());

  it.each([
    [
      "spaces only, unfiltered",
      "   ",
      `${ALL_DEVICES} ${en("deviceWord")}`,
      ["Solo", "Pump", "Pump", "Valve", "Printer"],
    ],
    ["a name at several depths", "PUMP", `2 ${en("deviceWord")}`, ["Pump", "Pump"]],
    ["a group name only", "plant", en("noResults"), []],
    ["nothing", "zzz", en("noResults"), []],
  ])("%s", async (_label, text, line, names) => {
    await mount();
    search(text);
    expect(resultLine()).toBe(line);
    expect(rows().map((r) => r.name)).toEqual(names);
  });

  it("offers the clear button only while there is text", async () => {
    await mount();
    expect(document.querySelector(".search-clear")).toBeNull();
    expect(resultLine()).toBeNull();
    search("val");
    fireEvent.click(document.querySelector(".search-clear")!);
    expect(searchBox().value).toBe("");
    expect(document.querySelector(".search-clear")).toBeNull();
    expect(rows()).toHaveLength(ALL_DEVICES);
  });

  it("keeps a closed group's position closed for the group that moves into it", async () => {
    await mount();
    fireEvent.click(screen.getByText("Plant"));
    search("printer");
    expect(screen.getByText("Office").parentElement!.textContent).toBe("Office▸");
    expect(rows()).toEqual([]);
    expect(resultLine()).toBe(`1 ${en("deviceWord")}`);
  });
});

describe("dialling", () => {
  beforeEach(() => signedIn());

  it("sets the device and the state, then dials, without an online check", async () => {
    fake.on("POST", "/node", (request) => {
      calls.push(`POST /node ${String(request.init!.body)}`);
      return "fail";
    });
    await mount();
    fireEvent.click(rowNamed("Valve"));
    await settle();
    expect(calls).toEqual([
      "onActiveDeviceChange Valve",
      'onConnStateChange "dialing"',
      'POST /node {"command":"dial","ip":"10.0.0.3"}',
    ]);
  });

  it("while busy marks every row of the active name, disables the rest and does not dial", async () => {
    fake.on("POST", "/node", jsonResponse({ ok: true }));
    const view = await mount();
    const pump = rowNamed("Pump");
    fireEvent.click(rowNamed("Pump", 1));
    calls = [];
    const active: Device = { id: 0, name: "Pump", hash: "h2", ip: "10.0.0.2", status: false, groupId: null };
    await view.update({ connState: "dialing", activeDevice: active });
    expect(rows()).toEqual([
      { name: "Solo", classes: "device-item disabled", star: null },
      { name: "Pump", classes: "device-item active", star: "☆" },
      { name: "Pump", classes: "device-item active", star: "☆" },
      { name: "Valve", classes: "device-item disabled", star: null },
      { name: "Printer", classes: "device-item disabled", star: null },
    ]);
    // The card shown for the dial reports that there is no ping yet.
    expect(calls).toEqual(["onPingChange null"]);
    fireEvent.click(pump);
    fireEvent.click(rowNamed("Solo"));
    expect(calls).toEqual(["onPingChange null"]);
    expect(fake.callsTo("POST", "/node")).toHaveLength(1);

    const order = [...document.querySelector(".view")!.children].map((el) => el.className);
    expect(order).toEqual(["topbar", "search-bar", "vpn-card-wrap", "view-body"]);
    await view.update({ connState: "idle", activeDevice: null });
    expect(document.querySelector(".vpn-card-wrap")).toBeNull();
  });

  it("matches a null name to a null name, in a group as at the top", async () => {
    signedIn(
      jsonResponse([
        [
          { type: "box", path: null, name: null, link: "n1", ip: "10.0.0.5", status: "1" },
          { type: "box", path: "Acc||Plant", name: null, link: "n2", ip: "10.0.0.6", status: "1" },
          { type: "box", path: "Acc||Plant", name: "Pump", link: "h1", ip: "10.0.0.1", status: "1" },
        ],
      ]),
    );
    const active: Device = { id: 0, name: null, hash: "n1", ip: "10.0.0.5", status: true, groupId: null };
    await mount({ connState: "dialing", activeDevice: active });
    expect(rows().map((row) => row.classes)).toEqual([
      "device-item active",
      "device-item active",
      "device-item disabled",
    ]);
  });
});

describe("link badge", () => {
  beforeEach(() => signedIn());

  it.each([
    ["both flags", { O: 1, P: 1, N: "{}" }, "VPN OK", true],
    ["the stage flag alone", { O: 1, P: 0, N: "{}" }, "OFFLINE", false],
    ["flags sent as text", { O: "1", P: "1", N: "{}" } as never, "OFFLINE", false],
  ])("follows %s, not the connection state", async (_label, status, text, up) => {
    await mount({ status, connState: "idle" });
    expect(document.querySelector(".status-text")!.textContent).toBe(text);
    expect(document.querySelector(".status-badge")!.className).toBe(up ? "status-badge connected" : "status-badge");
    expect(document.querySelector(".status-dot")!.className).toBe(
      up ? "status-dot connected" : "status-dot disconnected",
    );
    expect(document.querySelector(".vpn-card-wrap")).toBeNull();
  });
});
