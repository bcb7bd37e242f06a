import { useState } from "preact/hooks";
import { CheckIcon, PersonIcon } from "../../components/icons";
import { useLiveEffect } from "../../hooks/useLiveEffect";
import type { Translator } from "../../i18n/translations";
import { decryptSecret, encryptSecret } from "../../lib/hostCommands";
import { sendCredentials } from "../../lib/sidecarClient";
import { loadStoredLogin, nonEmptyText, saveStoredLogin, type StoredLogin } from "../../lib/storage";
import { Card } from "./Card";

export const SAVED_FORM_MS = 2000;

export interface LoginCardProps {
  onCredentialsSaved?: () => void;
  onDisconnect?: () => void;
  t: Translator;
}

/** The protected form of a password, or "" when the host refuses. */
async function protectPassword(plaintext: string): Promise<string> {
  try {
    return await encryptSecret(plaintext);
  } catch {
    return "";
  }
}

/** The plain password back from its protected form, or "" when the host refuses. */
async function revealPassword(ciphertext: string): Promise<string> {
  try {
    return await decryptSecret(ciphertext);
  } catch {
    return "";
  }
}

export function LoginCard({ onCredentialsSaved, onDisconnect, t }: LoginCardProps) {
  const [usernameInput, setUsernameInput] = useState("");
  const [passwordInput, setPasswordInput] = useState("");
  const [justSaved, setJustSaved] = useState(false);

  // A save outlives the card; only the card's own state changes stop.
  const shown = useLiveEffect((live) => {
    const loadLogin = async (): Promise<void> => {
      // The members are as they were stored: a user name that is no text fills in nothing.
      const login: Partial<Record<keyof StoredLogin, unknown>> = loadStoredLogin();
      const username = login.username ?? "";
      if (typeof username !== "string") return;
      setUsernameInput(username);
      if (nonEmptyText(login.password)) {
        // Replaces whatever was typed meanwhile: the stored password wins.
        const plain = await revealPassword(login.password);
        if (live()) setPasswordInput(plain);
      }
    };
    loadLogin().catch(() => {});
  }, []);

  const save = async (): Promise<void> => {
    const username = usernameInput;
    const password = passwordInput;
    onDisconnect?.();
    const protectedPassword = await protectPassword(password);
    saveStoredLogin(username, protectedPassword);
    sendCredentials(username, password).catch(() => {});
    onCredentialsSaved?.();
    if (!shown()) return;
    setJustSaved(true);
    setTimeout(() => {
      if (shown()) setJustSaved(false);
    }, SAVED_FORM_MS);
  };

  return (
    <Card icon={<PersonIcon />} title={t("loginDetails")}>
      <div class="settings-field">
        <label class="settings-field-label" for="settings-username">
          {t("username")}
        </label>
        <input
          id="settings-username"
          class="settings-input"
          type="text"
          placeholder="user@example.com"
          autocomplete="off"
          value={usernameInput}
          onInput={(e) => setUsernameInput(e.currentTarget.value)}
        />
      </div>
      <div class="settings-field">
        <label class="settings-field-label" for="settings-password">
          {t("password")}
        </label>
        <input
          id="settings-password"
          class="settings-input"
          type="password"
          placeholder="••••••••"
          value={passwordInput}
          onInput={(e) => setPasswordInput(e.currentTarget.value)}
        />
      </div>
      <button class={justSaved ? "settings-save-btn saved" : "settings-save-btn"} onClick={() => void save()}>
        {justSaved ? (
          <>
            <CheckIcon /> {t("saved")}
          </>
        ) : (
          t("save")
        )}
      </button>
    </Card>
  );
}
