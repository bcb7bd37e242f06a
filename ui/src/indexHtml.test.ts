import { beforeEach, describe, expect, it, vi } from "vitest";
import pageSource from "../index.html?raw";

const page = new DOMParser().parseFromString(pageSource, "text/html");
const bootScript = [...page.body.querySelectorAll("script")].map((s) => s.textContent ?? "").join("\n");

function runBootScript(): string | null {
  document.body.innerHTML = page.body.innerHTML.replace(/<script[\s\S]*?<\/script>/g, "");
  new Function(bootScript)();
  return document.getElementById("boot-label")?.textContent ?? null;
}

describe("index.html", () => {
  it("declares the document head", () => {
    expect(page.documentElement.lang).toBe("cs");
    expect(page.characterSet).toBe("UTF-8");
    expect(page.querySelector('meta[name="viewport"]')?.getAttribute("content")).toBe(
      "width=device-width, initial-scale=1.0",
    );
    expect(page.title).toBe("Kestrova");
    const style = page.head.querySelector("style")?.textContent ?? "";
    for (const selector of [
      "#boot-screen {",
      "#boot-screen::before {",
      ".boot-logo {",
      ".boot-spinner {",
      ".boot-spinner circle {",
      ".boot-spinner path {",
      ".boot-label {",
      "@keyframes spin",
    ]) {
      expect(style).toContain(selector);
    }
  });

  it("holds the boot screen, the empty root and the label script, in that order", () => {
    expect([...page.body.children].map((e) => e.id || e.tagName)).toEqual(["boot-screen", "root", "SCRIPT"]);
    expect(page.getElementById("root")!.childNodes).toHaveLength(0);
    const boot = page.getElementById("boot-screen")!;
    expect([...boot.children].map((e) => e.getAttribute("class"))).toEqual(["boot-logo", "boot-spinner", "boot-label"]);
    const logo = boot.querySelector("img")!;
    expect([logo.getAttribute("src"), logo.getAttribute("alt")]).toEqual(["/icon.png", "Kestrova"]);
    const spinner = boot.querySelector("svg")!;
    expect(spinner.getAttribute("viewBox")).toBe("0 0 28 28");
    const circle = spinner.querySelector("circle")!;
    expect(["cx", "cy", "r"].map((a) => circle.getAttribute(a))).toEqual(["14", "14", "11"]);
    expect(spinner.querySelector("path")!.getAttribute("d")).toBe("M14 3 a11 11 0 0 1 11 11");
    expect(page.getElementById("boot-label")!.textContent).toBe("Spouštění serveru…");
  });
});

describe("boot label script", () => {
  beforeEach(() => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("en-US");
  });

  it.each([
    ["de", "en-US", "Server wird gestartet…"],
    ["cs", "en-US", "Spouštění serveru…"],
    ["en", "cs-CZ", "Starting server…"],
    ["fr", "cs-CZ", "Starting server…"],
    ["constructor", "cs-CZ", "Starting server…"],
    [null, "de-AT", "Server wird gestartet…"],
    ["", "cs-CZ", "Spouštění serveru…"],
    [null, "pl", "Starting server…"],
    [null, "", "Starting server…"],
  ])("stored lang %j with browser %j shows %j", (stored, browser, label) => {
    if (stored !== null) localStorage.setItem("lang", stored);
    vi.spyOn(navigator, "language", "get").mockReturnValue(browser);
    expect(runBootScript()).toBe(label);
  });

  it("does nothing when the label is gone", () => {
    document.body.innerHTML = "";
    expect(() => new Function(bootScript)()).not.toThrow();
  });
});
