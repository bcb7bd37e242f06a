import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import {
  BugIcon,
  CheckIcon,
  EyeIcon,
  GlobeIcon,
  InfoIcon,
  KeyIcon,
  MonitorIcon,
  PersonIcon,
  UploadIcon,
} from "../components/icons";
import type { Translator } from "../i18n/translations";
import { APP_VERSION } from "../lib/appVersion";
import { invokeCommand } from "../lib/pageBridge";
import { fetchCertificateState, sendCredentials, uploadCertificate } from "../lib/sidecarClient";
import {
  DEV_MODE_KEY,
  STARTUP_SCREEN_KEY,
  loadStoredLogin,
  nonEmptyText,
  saveStoredLogin,
  storeFlag,
  storedFlag,
  storedText,
  type StoredLogin,
} from "../lib/storage";

export interface SettingsViewProps {
  lang: string;
  hideDisconnected: boolean;
  onLangChange?: (lang: string) => void;
  onHideDisconnectedChange?: (hide: boolean) => void;
  onCredentialsSaved?: () => void;
  onDisconnect?: () => void;
  onFullDisconnect?: () => void;
  t: Translator;
}

export const SAVED_FORM_MS = 2000;
const DEVELOPER_UNLOCK_CLICKS = 5;

// The language names read the same in every language.
const LANGUAGES: readonly [code: string, label: string][] = [
  ["cs", "🇨🇿 Čeština"],
  ["en", "🇬🇧 English"],
  ["de", "🇩🇪 Deutsch"],
];

const STARTUP_SCREENS = ["devices", "favorites", "settings"] as const;

/** The protected form of a password, or "" when the host refuses. */
export async function protectPassword(plaintext: string): Promise<string> {
  try {
    return await invokeCommand<string>("encrypt_secret", { plaintext });
  } catch {
    return "";
  }
}

/** The plain password back from its protected form, or "" when the host refuses. */
export async function revealPassword(ciphertext: string): Promise<string> {
  try {
    return await invokeCommand<string>("decrypt_secret", { ciphertext });
  } catch {
    return "";
  }
}

function Card({ icon, title, children }: { icon: ComponentChildren; title: string; children: ComponentChildren }) {
  return (
    <div class="sc">
      <div class="sc-head">
        <span class="sc-head-icon">{icon}</span>
        <span class="sc-head-title">{title}</span>
      </div>
      <div class="sc-body">{children}</div>
    </div>
  );
}

function Toggle({ on, onToggle }: { on: boolean; onToggle: () => void }) {
  return (
    <div class={on ? "toggle-switch on" : "toggle-switch"} role="switch" aria-checked={on} onClick={onToggle}>
      <div class="toggle-knob" />
    </div>
  );
}

export function SettingsView({
  lang,
  hideDisconnected,
  onLangChange,
  onHideDisconnectedChange,
  onCredentialsSaved,
  onDisconnect,
  onFullDisconnect,
  t,
}: SettingsViewProps) {
  const [usernameInput, setUsernameInput] = useState("");
  const [passwordInput, setPasswordInput] = useState("");
  const [justSaved, setJustSaved] = useState(false);
  const [certificatePresent, setCertificatePresent] = useState(false);
  const [uploading, setUploading] = useState(false);
  // The text itself, made when the file was refused: it keeps that moment's language.
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [startupScreen, setStartupScreen] = useState("");
  const [versionClicks, setVersionClicks] = useState(0);
  const [devToolsOnStart, setDevToolsOnStart] = useState(() => storedFlag(DEV_MODE_KEY));
  const [showDeveloperCard, setShowDeveloperCard] = useState(() => storedFlag(DEV_MODE_KEY));
  const fileInput = useRef<HTMLInputElement>(null);
  // A save or an upload outlives the view; only its own state changes stop.
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const loadLogin = async (): Promise<void> => {
      // The members are as they were stored: a user name that is no text fills in nothing.
      const login: Partial<Record<keyof StoredLogin, unknown>> = loadStoredLogin();
      const username = login.username ?? "";
      if (typeof username !== "string") return;
      setUsernameInput(username);
      if (nonEmptyText(login.password)) {
        // Replaces whatever was typed meanwhile: the stored password wins.
        const plain = await revealPassword(login.password);
        if (mounted.current) setPasswordInput(plain);
      }
    };
    loadLogin().catch(() => {});
    setStartupScreen(storedText(STARTUP_SCREEN_KEY));
    fetchCertificateState().then(
      (certificate) => {
        if (mounted.current) setCertificatePresent(Boolean(certificate));
      },
      () => {},
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  const save = async (): Promise<void> => {
    const username = usernameInput;
    const password = passwordInput;
    onDisconnect?.();
    const protectedPassword = await protectPassword(password);
    saveStoredLogin(username, protectedPassword);
    sendCredentials(username, password).catch(() => {});
    onCredentialsSaved?.();
    if (!mounted.current) return;
    setJustSaved(true);
    setTimeout(() => {
      if (mounted.current) setJustSaved(false);
    }, SAVED_FORM_MS);
  };

  const upload = async (input: HTMLInputElement): Promise<void> => {
    const file = input.files?.[0];
    if (!file) return;
    if (file.size === 0) {
      setUploadError(t("emptyFile"));
      input.value = "";
      return;
    }
    setUploadError(null);
    setUploading(true);
    onFullDisconnect?.();
    try {
      await uploadCertificate(file);
      // Whatever the status: the sidecar answered, so it has the file.
      if (mounted.current) setCertificatePresent(true);
    } catch {
      // No answer at all: the badge keeps what it showed.
    } finally {
      if (mounted.current) setUploading(false);
      // Cleared so that choosing the same file again uploads it again.
      input.value = "";
    }
  };

  const countVersionClick = (): void => {
    if (versionClicks >= DEVELOPER_UNLOCK_CLICKS) return;
    const clicks = versionClicks + 1;
    setVersionClicks(clicks);
    if (clicks === DEVELOPER_UNLOCK_CLICKS) setShowDeveloperCard(true);
  };

  const toggleDevTools = (): void => {
    const on = !devToolsOnStart;
    setDevToolsOnStart(on);
    storeFlag(DEV_MODE_KEY, on);
  };

  const chooseStartupScreen = (screen: string): void => {
    setStartupScreen(screen);
    localStorage.setItem(STARTUP_SCREEN_KEY, screen);
  };

  return (
    <div class="view settings-view">
      <div class="topbar">
        <span class="topbar-title">{t("settings")}</span>
      </div>
      <div class="view-body settings-body">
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

        <Card icon={<KeyIcon />} title={t("uploadKey")}>
          <button
            class="settings-upload-btn cert-upload-btn"
            disabled={uploading}
            onClick={() => fileInput.current?.click()}
          >
            <UploadIcon />
            {uploading ? t("uploading") : t("uploadKey")}
            <span class={certificatePresent ? "cert-badge ok" : "cert-badge missing"}>
              <span class="cert-dot" />
              {certificatePresent ? t("hasCertificate") : t("certMissing")}
            </span>
          </button>
          <input
            ref={fileInput}
            type="file"
            accept=".zip"
            style={{ display: "none" }}
            onChange={(e) => void upload(e.currentTarget)}
          />
          {uploadError !== null && <div class="cert-error">{uploadError}</div>}
        </Card>

        <Card icon={<EyeIcon />} title={t("displaySettings")}>
          <div class="settings-row">
            <span class="settings-row-label">{t("hideDisconnected")}</span>
            <Toggle on={hideDisconnected} onToggle={() => onHideDisconnectedChange?.(!hideDisconnected)} />
          </div>
          <div class="sc-divider" />
          <div class="settings-row">
            <span class="settings-row-label-icon">
              <GlobeIcon />
              <span class="settings-row-label">{t("language")}</span>
            </span>
            <select
              class="settings-select-inline"
              aria-label={t("language")}
              value={lang}
              onChange={(e) => onLangChange?.(e.currentTarget.value)}
            >
              {LANGUAGES.map(([code, label]) => (
                <option key={code} value={code}>
                  {label}
                </option>
              ))}
            </select>
          </div>
          <div class="settings-row">
            <span class="settings-row-label-icon">
              <MonitorIcon />
              <span class="settings-row-label">{t("showonstart")}</span>
            </span>
            <select
              class="settings-select-inline"
              aria-label={t("showonstart")}
              value={startupScreen}
              onChange={(e) => chooseStartupScreen(e.currentTarget.value)}
            >
              <option value="">{t("defaultOption")}</option>
              {STARTUP_SCREENS.map((screen) => (
                <option key={screen} value={screen}>
                  {t(screen)}
                </option>
              ))}
            </select>
          </div>
        </Card>

        <Card icon={<InfoIcon />} title="About">
          <div class="about-row">
            <span class="about-label">Kestrova</span>
            <span class="about-version" onClick={countVersionClick}>
              v{APP_VERSION}
            </span>
          </div>
          <div class="about-row">
            <span class="about-label-muted">Dalvern Technologies</span>
          </div>
        </Card>

        {showDeveloperCard && (
          <Card icon={<BugIcon />} title="Developer">
            <div class="settings-row">
              <span class="settings-row-label">DevTools on startup</span>
              <Toggle on={devToolsOnStart} onToggle={toggleDevTools} />
            </div>
          </Card>
        )}
      </div>
    </div>
  );
}
