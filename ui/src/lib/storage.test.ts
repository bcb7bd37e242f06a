import { describe, expect, it } from "vitest";
import { hasStoredLogin, initialTab, loadStoredLogin } from "./storage";

function store(value: string | null): void {
  if (value === null) localStorage.removeItem("prihlaseni");
  else localStorage.setItem("prihlaseni", value);
}

describe("stored sign-in details", () => {
  it.each([
    [null, false, { username: "", password: "" }],
    ["not json", false, { username: "", password: "" }],
    ["null", false, { username: "", password: "" }],
    ["42", false, { username: "", password: "" }],
    ["{}", false, {}],
    ['{"username":"u"}', false, { username: "u" }],
    ['{"username":"u","password":""}', false, { username: "u", password: "" }],
    ['{"username":"","password":"c2Vj"}', false, { username: "", password: "c2Vj" }],
    ['{"username":"u","password":"c2Vj","x":1}', true, { username: "u", password: "c2Vj", x: 1 }],
  ])("%j: complete %s, loaded as %j", (stored, complete, loaded) => {
    store(stored);
    expect(hasStoredLogin()).toBe(complete);
    expect(loadStoredLogin()).toEqual(loaded);
  });
});

describe("initialTab", () => {
  it.each([
    [null, "devices"],
    ["", "devices"],
    ["devices", "devices"],
    ["Favorites", "devices"],
    ["anything", "devices"],
    ["favorites", "favorites"],
    ["settings", "settings"],
  ])("with a complete login, startupScreen %j opens %s", (screen, tab) => {
    if (screen !== null) localStorage.setItem("startupScreen", screen);
    expect(initialTab(true)).toBe(tab);
  });

  it.each([null, "", "devices", "favorites", "settings"])(
    "without a complete login opens settings whatever startupScreen %j says",
    (screen) => {
      if (screen !== null) localStorage.setItem("startupScreen", screen);
      expect(initialTab(false)).toBe("settings");
    },
  );
});
