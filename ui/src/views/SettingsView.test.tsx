import { act, fireEvent, render, screen } from "@testing-library/preact";
import { StrictMode } from "preact/compat";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../i18n/translations";
import { fakeBridge } from "../test/fakeBridge";
import { settle } from "../test/settle";
import { installFakeFetch, jsonResponse, textResponse, type FakeFetch } from "../test/fakeFetch";
import type { SettingsViewProps } from "./SettingsView";

vi.mock("../lib/pageBridge", async () => (await import("../test/fakeBridge")).fakeBridgeModule);

const { SettingsView } = await import("./SettingsView");
const { t } = makeTranslator("en");

let fake: FakeFetch;
let calls: string[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  fake = installFakeFetch();
  fakeBridge.reset();
  calls = [];
});

afterEach(() => {
  vi.useRealTimers();
});

function recorder(name: string) {
  return vi.fn((...args: unknown[]) => {
    calls.push(args.length ? `${name} ${JSON.stringify(args)}` : name);
  });
}

function props(overrides: Partial<SettingsViewProps> = {}): SettingsViewProps {
  return {
    lang: "en",
    hideDisconnected: false,
    onLangChange: recorder("onLangChange"),
    onHideDisconnectedChange: recorder("onHideDisconnectedChange"),
    onCredentialsSaved: recorder("onCredentialsSaved"),
    onDisconnect: recorder("onDisconnect"),
    onFullDisconnect: recorder("onFullDisconnect"),
    t,
    ...overrides,
  };
}

async function mount(overrides: Partial<SettingsViewProps> = {}) {
  const result = render(<SettingsView {...props(overrides)} />);
  await settle();
  return result;
}

const usernameField = () => screen.getByPlaceholderText("user@example.com") as HTMLInputElement;
const passwordField = () => screen.getByPlaceholderText("••••••••") as HTMLInputElement;
const saveButton = () => document.querySelector(".settings-save-btn") as HTMLButtonElement;
const badge = () => document.querySelector(".cert-badge") as HTMLElement;
const developerCard = () => screen.queryByText("Developer");

function type(field: HTMLInputElement, text: string): void {
  fireEvent.input(field, { target: { value: text } });
}

describe("mount", () => {
  it("starts empty on a first run", async () => {
    fake.on("GET", "/hascertificate", "fail");
    await mount();
    expect(usernameField().value).toBe("");
    expect(usernameField().getAttribute("autocomplete")).toBe("off");
    expect(passwordField().value).toBe("");
    expect(passwordField().type).toBe("password");
    expect(badge().className).toBe("cert-badge missing");
    expect(badge().textContent).toBe(t("certMissing"));
    expect(developerCard()).toBeNull();
    const startup = screen.getByLabelText(t("showonstart")) as HTMLSelectElement;
    expect(startup.value).toBe("");
    expect(startup.selectedOptions[0]!.textContent).toBe(t("defaultOption"));
    expect([...startup.options].map((o) => o.value)).toEqual(["", "devices", "favorites", "settings"]);
    const languages = screen.getByLabelText(t("language")) as HTMLSelectElement;
    expect([...languages.options].map((o) => [o.value, o.textContent])).toEqual([
      ["cs", "🇨🇿 Čeština"],
      ["en", "🇬🇧 English"],
      ["de", "🇩🇪 Deutsch"],
    ]);
    expect(document.querySelector(".about-version")!.textContent).toBe("v9.4.0");
  });

  it.each([
    ["not JSON", "{user", { ok: true, value: "x" }, "", ""],
    ["JSON null", "null", { ok: true, value: "x" }, "", ""],
    ["a null user name", '{"username":null,"password":""}', { ok: true, value: "x" }, "", ""],
    ["no password", '{"username":"ann"}', { ok: true, value: "x" }, "ann", ""],
    [
      "a password the host cannot decrypt",
      '{"username":"ann","password":"YWJj"}',
      { ok: false, error: "bad" },
      "ann",
      "",
    ],
    [
      "a protected password",
      '{"username":" ann ","password":"YWJj"}',
      { ok: true, value: "s3cret" },
      " ann ",
      "s3cret",
    ],
  ] as const)("with %s stored", async (_label, stored, decrypt, username, password) => {
    localStorage.setItem("prihlaseni", stored);
    fakeBridge.allow("decrypt_secret", decrypt);
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: true }));
    await mount();
    expect(usernameField().value).toBe(username);
    expect(passwordField().value).toBe(password);
    expect(badge().className).toBe("cert-badge ok");
    expect(badge().textContent).toBe(t("hasCertificate"));
  });

  it("lets a late decryption replace what was typed meanwhile", async () => {
    localStorage.setItem("prihlaseni", '{"username":"ann","password":"YWJj"}');
    let answer!: (value: string) => void;
    fakeBridge.invokeCommand.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: false }));
    await mount();
    expect(fakeBridge.invokeCommand).toHaveBeenCalledWith("decrypt_secret", { ciphertext: "YWJj" });
    type(passwordField(), "typed");
    answer("stored");
    await settle();
    expect(passwordField().value).toBe("stored");
  });
});

describe("save", () => {
  beforeEach(() => {
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: false }));
  });

  it("hangs up first, stores only the protected password, sends the plain one, and shows the saved form", async () => {
    fakeBridge.allow("encrypt_secret", { ok: true, value: "cHJvdGVjdGVk" });
    fake.on("POST", "/credentials", (request) => {
      calls.push(`POST /credentials ${String(request.init?.body)}`);
      return "hang";
    });
    await mount();
    type(usernameField(), " ann@example.com ");
    type(passwordField(), "pa ss&word");
    fireEvent.click(saveButton());
    // Later typing does not change what this click saves.
    type(passwordField(), "changed");
    await settle();

    expect(calls).toEqual([
      "onDisconnect",
      'POST /credentials {"email":" ann@example.com ","password":"pa ss&word"}',
      "onCredentialsSaved",
    ]);
    expect(fakeBridge.invokeCommand).toHaveBeenCalledWith("encrypt_secret", { plaintext: "pa ss&word" });
    expect(localStorage.getItem("prihlaseni")).toBe('{"username":" ann@example.com ","password":"cHJvdGVjdGVk"}');
    expect(saveButton().className).toBe("settings-save-btn saved");
    expect(saveButton().textContent).toBe(` ${t("saved")}`);
    expect(saveButton().querySelector("polyline")!.getAttribute("points")).toBe("20 6 9 17 4 12");

    // A second click a second later has its own timer; the first one ends the saved form.
    await settle(1000);
    fireEvent.click(saveButton());
    await settle(999);
    expect(saveButton().className).toBe("settings-save-btn saved");
    await settle(1);
    expect(saveButton().className).toBe("settings-save-btn");
    expect(saveButton().textContent).toBe(t("save"));
    expect(calls.filter((c) => c === "onCredentialsSaved")).toHaveLength(2);
    for (let i = 0; i < localStorage.length; i++) {
      expect(localStorage.getItem(localStorage.key(i)!)).not.toContain("changed");
      expect(localStorage.getItem(localStorage.key(i)!)).not.toContain("pa ss&word");
    }
  });

  it("goes on with an empty stored password when the host refuses to protect it", async () => {
    fakeBridge.allow("encrypt_secret", { ok: false, error: "no key store" });
    fake.on("POST", "/credentials", textResponse("", 500));
    await mount();
    type(usernameField(), "ann");
    type(passwordField(), "pw");
    fireEvent.click(saveButton());
    await settle();
    expect(localStorage.getItem("prihlaseni")).toBe('{"username":"ann","password":""}');
    expect(JSON.parse(String(fake.callsTo("POST", "/credentials")[0]!.init!.body))).toEqual({
      email: "ann",
      password: "pw",
    });
    expect(calls).toEqual(["onDisconnect", "onCredentialsSaved"]);
    expect(saveButton().className).toBe("settings-save-btn saved");
  });

  it("still stores, sends and reports a save that outlives the view", async () => {
    let protect!: (value: string) => void;
    fakeBridge.invokeCommand.mockImplementationOnce(() => new Promise((resolve) => (protect = resolve)));
    fake.on("POST", "/credentials", jsonResponse({ ok: true }));
    const view = await mount();
    type(usernameField(), "ann");
    type(passwordField(), "pw");
    fireEvent.click(saveButton());
    view.unmount();
    await act(async () => protect("cHc="));
    await settle(2000);
    expect(localStorage.getItem("prihlaseni")).toBe('{"username":"ann","password":"cHc="}');
    expect(fake.callsTo("POST", "/credentials")).toHaveLength(1);
    expect(calls).toEqual(["onDisconnect", "onCredentialsSaved"]);
  });
});

describe("key upload", () => {
  function choose(file: File | null) {
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    const cleared: string[] = [];
    Object.defineProperty(input, "files", { value: file ? [file] : [], configurable: true });
    Object.defineProperty(input, "value", {
      configurable: true,
      get: () => "C:\\fakepath\\key.zip",
      set: (v: string) => cleared.push(v),
    });
    fireEvent.change(input);
    return cleared;
  }

  const zip = () => new File(["PK\u0003\u0004"], "key.zip", { type: "application/zip" });

  beforeEach(() => {
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: false }));
  });

  it("offers .zip files through a hidden input", async () => {
    await mount();
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    expect(input.accept).toBe(".zip");
    expect(input.style.display).toBe("none");
  });

  it("refuses an empty file without a request or a disconnect", async () => {
    await mount();
    const cleared = choose(new File([], "key.zip"));
    await settle();
    expect(document.querySelector(".cert-error")!.textContent).toBe(t("emptyFile"));
    expect(cleared).toEqual([""]);
    expect(calls).toEqual([]);
    expect(fake.callsTo("POST", "/uploadcertificate")).toHaveLength(0);
  });

  it("keeps the empty-file message in the language it was made in until it is made again", async () => {
    const view = await mount();
    choose(new File([], "key.zip"));
    await settle();
    const de = makeTranslator("de").t;
    view.rerender(<SettingsView {...props({ lang: "de", t: de })} />);
    expect(document.querySelector(".sc-head-title")!.textContent).toBe(de("loginDetails"));
    expect(document.querySelector(".cert-error")!.textContent).toBe(t("emptyFile"));
    choose(new File([], "key.zip"));
    await settle();
    expect(document.querySelector(".cert-error")!.textContent).toBe(de("emptyFile"));
  });

  it("does nothing when the picker closes without a file", async () => {
    await mount();
    expect(choose(null)).toEqual([]);
    await settle();
    expect(calls).toEqual([]);
  });

  it("counts any answer as a present key, and uploads the same file again when chosen again", async () => {
    let answer!: (response: Response) => void;
    fake.on("POST", "/uploadcertificate", () => new Promise<Response>((resolve) => (answer = resolve)));
    await mount();
    choose(new File([], "empty.zip"));
    await settle();
    const cleared = choose(zip());
    await settle();
    const button = document.querySelector(".cert-upload-btn") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.textContent).toContain(t("uploading"));
    expect(document.querySelector(".cert-error")).toBeNull();
    expect(calls).toEqual(["onFullDisconnect"]);
    const body = fake.callsTo("POST", "/uploadcertificate")[0]!.init!.body as FormData;
    expect((body.get("filetoupload") as File).name).toBe("key.zip");

    await act(async () => answer(textResponse("server error", 500)));
    await settle();
    expect(button.disabled).toBe(false);
    expect(button.textContent).toContain(t("uploadKey"));
    expect(badge().className).toBe("cert-badge ok");
    expect(cleared).toEqual([""]);

    fake.on("POST", "/uploadcertificate", jsonResponse({ ok: true }));
    choose(zip());
    await settle();
    expect(fake.callsTo("POST", "/uploadcertificate")).toHaveLength(2);
    expect(calls).toEqual(["onFullDisconnect", "onFullDisconnect"]);
  });

  it("shows nothing and keeps the badge when the upload gets no answer", async () => {
    fake.on("POST", "/uploadcertificate", "fail");
    await mount();
    const cleared = choose(zip());
    await settle();
    expect(badge().className).toBe("cert-badge missing");
    expect(document.querySelector(".cert-error")).toBeNull();
    expect((document.querySelector(".cert-upload-btn") as HTMLButtonElement).disabled).toBe(false);
    expect(cleared).toEqual([""]);
  });
});

describe("display options", () => {
  beforeEach(() => {
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: false }));
  });

  it.each([false, true])("hide-disconnected %s asks for the opposite", async (hide) => {
    await mount({ hideDisconnected: hide });
    const toggle = document.querySelector(".toggle-switch") as HTMLElement;
    expect(toggle.className).toBe(hide ? "toggle-switch on" : "toggle-switch");
    fireEvent.click(toggle);
    expect(calls).toEqual([`onHideDisconnectedChange [${!hide}]`]);
  });

  it("hands the chosen language to the root and stores the start screen at once", async () => {
    localStorage.setItem("startupScreen", "favorites");
    await mount({ lang: "cs" });
    expect((screen.getByLabelText(t("language")) as HTMLSelectElement).value).toBe("cs");
    fireEvent.change(screen.getByLabelText(t("language")), { target: { value: "de" } });
    expect(calls).toEqual(['onLangChange ["de"]']);
    const startup = screen.getByLabelText(t("showonstart")) as HTMLSelectElement;
    expect(startup.value).toBe("favorites");
    fireEvent.change(startup, { target: { value: "settings" } });
    expect(localStorage.getItem("startupScreen")).toBe("settings");
    expect(startup.value).toBe("settings");
  });

  // A callback left out is skipped, and what follows it still runs: the given ones are called,
  // and nothing throws.
  it("calls only the callbacks it is given", async () => {
    fakeBridge.allow("encrypt_secret", { ok: true, value: "" });
    fake.on("POST", "/credentials", jsonResponse({}));
    fake.on("POST", "/uploadcertificate", jsonResponse({}));
    const thrown: unknown[] = [];
    const onError = (event: ErrorEvent) => thrown.push(event.error);
    window.addEventListener("error", onError);
    const { onLangChange, onCredentialsSaved } = props();
    render(
      <SettingsView
        lang="en"
        hideDisconnected={false}
        t={t}
        onLangChange={onLangChange}
        onCredentialsSaved={onCredentialsSaved}
      />,
    );
    await settle();
    fireEvent.click(document.querySelector(".toggle-switch")!);
    fireEvent.click(saveButton());
    await settle();
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    Object.defineProperty(input, "files", { value: [new File(["PK"], "key.zip")], configurable: true });
    fireEvent.change(input);
    await settle();
    fireEvent.change(screen.getByLabelText(t("language")), { target: { value: "de" } });
    window.removeEventListener("error", onError);
    expect(thrown).toEqual([]);
    expect(calls).toEqual(["onCredentialsSaved", 'onLangChange ["de"]']);
    expect(localStorage.getItem("prihlaseni")).toBe('{"username":"","password":""}');
    expect(fake.callsTo("POST", "/uploadcertificate")).toHaveLength(1);
    expect(badge().className).toBe("cert-badge ok");
  });
});

describe("developer card", () => {
  beforeEach(() => {
    fake.on("GET", "/hascertificate", jsonResponse({ certificate: false }));
  });

  const clickVersion = (times: number) => {
    for (let i = 0; i < times; i++) fireEvent.click(document.querySelector(".about-version")!);
  };

  it("unlocks after five clicks in one visit; the count starts again at every visit", async () => {
    const first = await mount();
    clickVersion(4);
    expect(developerCard()).toBeNull();
    first.unmount();
    await mount();
    clickVersion(2);
    expect(developerCard()).toBeNull();
    clickVersion(3);
    expect(developerCard()).not.toBeNull();
    clickVersion(3);
    expect(developerCard()).not.toBeNull();
  });

  it("stores its toggle at once and stays for the visit after it is switched off", async () => {
    const first = await mount();
    clickVersion(5);
    const toggle = () => screen.getByText("DevTools on startup").nextElementSibling as HTMLElement;
    expect(toggle().className).toBe("toggle-switch");
    fireEvent.click(toggle());
    expect(localStorage.getItem("devMode")).toBe("1");
    expect(toggle().className).toBe("toggle-switch on");
    fireEvent.click(toggle());
    expect(localStorage.getItem("devMode")).toBe("0");
    expect(developerCard()).not.toBeNull();
    first.unmount();
    await mount();
    expect(developerCard()).toBeNull();
  });

  it("shows from mount, switched on, when developer mode is stored", async () => {
    localStorage.setItem("devMode", "1");
    render(
      <StrictMode>
        <SettingsView {...props()} />
      </StrictMode>,
    );
    await settle();
    expect(developerCard()).not.toBeNull();
    expect((screen.getByText("DevTools on startup").nextElementSibling as HTMLElement).className).toBe(
      "toggle-switch on",
    );
  });
});
