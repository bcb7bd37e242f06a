// Readers of the sign-in details that the Settings view stores, and the
// choice of the first tab that depends on them.

export interface StoredLogin {
  username: string;
  password: string;
}

export type TabId = "devices" | "favorites" | "settings";

export const LOGIN_KEY = "prihlaseni";
export const STARTUP_SCREEN_KEY = "startupScreen";

function parseStored(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function nonEmptyText(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

export function hasStoredLogin(): boolean {
  const login = parseStored(localStorage.getItem(LOGIN_KEY) ?? "{}");
  if (typeof login !== "object" || login === null) return false;
  const { username, password } = login as Partial<Record<string, unknown>>;
  return nonEmptyText(username) && nonEmptyText(password);
}

/**
 * The stored object as it is, members unchecked. Anything that is not an
 * object (nothing stored, not JSON, or a bare JSON value such as null) gives
 * empty details, so readers can always take `.username` and `.password`.
 */
export function loadStoredLogin(): StoredLogin {
  const login = parseStored(localStorage.getItem(LOGIN_KEY) ?? "");
  return typeof login === "object" && login !== null ? (login as StoredLogin) : { username: "", password: "" };
}

export function initialTab(loginStored: boolean): TabId {
  if (!loginStored) return "settings";
  const screen = localStorage.getItem(STARTUP_SCREEN_KEY) ?? "";
  return screen === "favorites" || screen === "settings" ? screen : "devices";
}
