import { afterEach, describe, expect, it, vi } from "vitest";
import { detectLanguage, makeTranslator, translations } from "./translations";

function stubBrowserLanguage(language: string | undefined): void {
  vi.spyOn(navigator, "language", "get").mockReturnValue(language as string);
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("translations", () => {
  it("holds the same 46 keys in the same order in cs, en and de", () => {
    const en = Object.keys(translations.en);
    expect(en).toHaveLength(46);
    expect(Object.keys(translations.cs)).toEqual(en);
    expect(Object.keys(translations.de)).toEqual(en);
    expect(Object.keys(translations)).toEqual(expect.arrayContaining(["cs", "en", "de"]));
    for (const table of Object.values(translations)) {
      for (const text of Object.values(table)) expect(typeof text).toBe("string");
    }
  });

  it.each([
    ["en", "error", "Error: "],
    ["cs", "error", "Chyba: "],
    ["de", "error", "Fehler: "],
    ["en", "defaultOption", "— default —"],
    ["cs", "defaultOption", "— výchozí —"],
    ["de", "defaultOption", "— Standard —"],
    ["en", "cloudConnecting", "Connecting to cloud..."],
    ["en", "enterName", "Enter name ..."],
    ["de", "uploading", "Wird hochgeladen..."],
    ["en", "devices", "Devices"],
    ["en", "deviceWord", "devices"],
    ["cs", "devices", "Zařízení"],
    ["cs", "deviceWord", "zařízení"],
    ["de", "devices", "Geräte"],
    ["de", "deviceWord", "Geräte"],
    ["en", "sidecarErrorTitle", "Failed to start server"],
    ["en", "restart", "Restart"],
    [
      "en",
      "sidecarErrorDesc",
      "rer2-evuder is not responding on port 47821.\nCheck your antivirus software or restart the application.",
    ],
    [
      "cs",
      "sidecarErrorDesc",
      "rer2-evuder neodpovídá na portu 47821.\nZkontrolujte antivirový program nebo restartujte aplikaci.",
    ],
    [
      "de",
      "sidecarErrorDesc",
      "rer2-evuder antwortet nicht auf Port 47821.\nÜberprüfen Sie Ihr Antivirenprogramm oder starten Sie die Anwendung neu.",
    ],
  ])("%s %s is %j", (lang, key, text) => {
    expect(translations[lang]![key]).toBe(text);
  });

  it("writes three full stops, never the ellipsis character", () => {
    for (const table of Object.values(translations)) {
      for (const text of Object.values(table)) expect(text).not.toContain("…");
    }
  });
});

describe("makeTranslator", () => {
  it("falls back to English for a code without a table but keeps the code", () => {
    const { t, lang } = makeTranslator("fr");
    expect(lang).toBe("fr");
    expect(t("settings")).toBe("Settings");
  });

  it("gives no text for a key that no table holds, inherited names included", () => {
    const { t } = makeTranslator("cs");
    expect(t("noSuchKey")).toBeUndefined();
    expect(t("constructor")).toBeUndefined();
    expect(makeTranslator("constructor").t("save")).toBe("Save");
  });

  it("detects the language when given none, and not for the empty code", () => {
    stubBrowserLanguage("de-AT");
    expect(makeTranslator().lang).toBe("de");
    expect(makeTranslator().t("save")).toBe("Speichern");
    expect(makeTranslator("").lang).toBe("");
    expect(makeTranslator("").t("save")).toBe("Save");
  });
});

describe("detectLanguage", () => {
  it.each([
    ["de-AT", "de"],
    ["cs-CZ", "cs"],
    ["cs", "cs"],
    ["en-GB", "en"],
    ["pl", "en"],
    ["sk", "en"],
    ["CS-cz", "en"],
    ["", "en"],
    [undefined, "en"],
  ])("browser %j gives %s", (browser, expected) => {
    stubBrowserLanguage(browser);
    expect(detectLanguage()).toBe(expected);
  });
});
