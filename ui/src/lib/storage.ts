// Every web-storage key of the page and the small readers and writers around
// them; nothing else touches web storage. Values are strings; a flag is "1" for
// on and "0" for off.

export const LOGIN_KEY = "prihlaseni";
export const FAVORITES_KEY = "myfavorites";
export const DEV_MODE_KEY = "devMode";
export const HIDE_DISCONNECTED_KEY = "hideDisconnected";
export const LANG_KEY = "lang";
export const STARTUP_SCREEN_KEY = "startupScreen";

/** The user name in plain text and the password as the host protected it (Base64). */
export interface StoredLogin {
  username: string;
  password: string;
}

export type TabId = "devices" | "favorites" | "settings";

/** The stored value read as JSON; undefined when the key is absent or its text is not JSON. */
export function storedJson(key: string): unknown {
  const text = localStorage.getItem(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function storeJson(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

/** Whether a stored member is text with something in it. */
export function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export function hasStoredLogin(): boolean {
  const login = storedJson(LOGIN_KEY);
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
  const login = storedJson(LOGIN_KEY);
  return typeof login === "object" && login !== null ? (login as StoredLogin) : { username: "", password: "" };
}

/** Only ever handed the protected password: the typed one must never reach web storage. */
export function saveStoredLogin(username: string, protectedPassword: string): void {
  const login: StoredLogin = { username, password: protectedPassword };
  storeJson(LOGIN_KEY, login);
}

export function initialTab(loginStored: boolean): TabId {
  if (!loginStored) return "settings";
  const screen = storedText(STARTUP_SCREEN_KEY);
  return screen === "favorites" || screen === "settings" ? screen : "devices";
}

/** The stored text, or "" when the key is absent. */
export function storedText(key: string): string {
  return localStorage.getItem(key) ?? "";
}

export function storeText(key: string, text: string): void {
  localStorage.setItem(key, text);
}

export function storedFlag(key: string): boolean {
  return localStorage.getItem(key) === "1";
}

export function storeFlag(key: string, on: boolean): void {
  localStorage.setItem(key, on ? "1" : "0");
}
