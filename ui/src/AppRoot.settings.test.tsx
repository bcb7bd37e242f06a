// The Settings view inside the real root: what a save does to the connection
// and to the tab lock.
import { fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "./test/fakeBridge";
import { settle } from "./test/settle";
import { installFakeFetch, jsonResponse, textResponse, type FakeFetch } from "./test/fakeFetch";

vi.mock("./lib/pageBridge", async () => (await import("./test/fakeBridge")).fakeBridgeModule);

const { AppRoot } = await import("./AppRoot");

let fake: FakeFetch;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  fake = installFakeFetch();
  fakeBridge.reset();
  vi.spyOn(navigator, "language", "get").mockReturnValue("en-US");
  document.body.innerHTML = "";
});

afterEach(() => {
  vi.useRealTimers();
});

describe("saving sign-in details in the page", () => {
  it.each([
    ["protected", { ok: true, value: "cHc=" } as const, '{"username":"ann","password":"cHc="}', false],
    ["refused", { ok: false, error: "no key store" } as const, '{"username":"ann","password":""}', true],
  ])(
    "with the password %s: hangs up from idle, and locks the tabs by what was stored",
    async (_l, encrypt, stored, locked) => {
      fake.on("GET", "/status", textResponse("ok"));
      fake.on("POST", "/ping", "hang");
      fake.on("GET", "/hascertificate", jsonResponse({ certificate: true }));
      fake.on("POST", "/node", jsonResponse({ ok: true }));
      fake.on("POST", "/credentials", jsonResponse({ ok: true }));
      fakeBridge.allow("encrypt_secret", encrypt);
      render(<AppRoot />);
      await settle();
      expect(document.querySelectorAll(".nav-item.locked")).toHaveLength(2);

      fireEvent.input(screen.getByPlaceholderText("user@example.com"), { target: { value: "ann" } });
      fireEvent.input(screen.getByPlaceholderText("••••••••"), { target: { value: "pw" } });
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle();

      expect(fake.callsTo("POST", "/node").map((c) => c.init?.body)).toEqual(['{"command":"hangup","ip":""}']);
      expect(localStorage.getItem("prihlaseni")).toBe(stored);
      expect(document.querySelectorAll(".nav-item.locked")).toHaveLength(locked ? 2 : 0);
      expect(document.querySelector(".topbar-title")!.textContent).toBe("Settings");
    },
  );
});
