import { useCallback, useEffect, useMemo, useState } from "preact/hooks";
import { SidebarNav } from "./components/SidebarNav";
import { SidecarErrorScreen } from "./components/SidecarErrorScreen";
import { useFavorites } from "./hooks/useFavorites";
import { useSidecarReady } from "./hooks/useSidecarReady";
import { useTaskbarOverlay } from "./hooks/useTaskbarOverlay";
import { useVpnStatus } from "./hooks/useVpnStatus";
import { detectLanguage, makeTranslator } from "./i18n/translations";
import type { ConnectionProps, ConnState, PingMs } from "./lib/connState";
import type { Device } from "./lib/deviceTree";
import { openDevTools } from "./lib/hostCommands";
import { fetchCertificateState, fullDisconnect, hangupDevice } from "./lib/sidecarClient";
import {
  DEV_MODE_KEY,
  HIDE_DISCONNECTED_KEY,
  LANG_KEY,
  hasStoredLogin,
  initialTab,
  storeFlag,
  storeText,
  storedFlag,
  storedText,
  type TabId,
} from "./lib/storage";
import { DevicesView } from "./views/DevicesView";
import { FavoritesView } from "./views/FavoritesView";
import { SettingsView } from "./views/SettingsView";

const BOOT_FADE_MS = 320;

function initialLang(): string {
  const stored = storedText(LANG_KEY);
  return stored ? stored : detectLanguage();
}

/** Fades the document's own boot screen out, then drops it. */
function dismissBootScreen(): void {
  const boot = document.getElementById("boot-screen");
  if (!boot) return;
  boot.style.transition = "opacity 0.3s ease";
  boot.style.opacity = "0";
  setTimeout(() => boot.remove(), BOOT_FADE_MS);
}

export function AppRoot() {
  const [isConfigured, setIsConfigured] = useState(hasStoredLogin);
  const [activeTab, setActiveTab] = useState<TabId>(() => initialTab(hasStoredLogin()));
  const [lang, setLang] = useState(initialLang);
  const [hideDisconnected, setHideDisconnected] = useState(() => storedFlag(HIDE_DISCONNECTED_KEY));
  const [devicesKey, setDevicesKey] = useState(0);
  const [connState, setConnState] = useState<ConnState>("idle");
  const [activeDevice, setActiveDevice] = useState<Device | null>(null);
  const [pingMs, setPingMs] = useState<PingMs>(null);

  const { ready, timedOut } = useSidecarReady();
  const status = useVpnStatus();
  const { favorites, addFavorite, removeFavorite, toggleFavoriteByHash } = useFavorites();
  const { t } = useMemo(() => makeTranslator(lang), [lang]);
  useTaskbarOverlay(connState, pingMs);

  useEffect(() => {
    if (!ready && !timedOut) return;
    dismissBootScreen();
    if (!ready) return;
    if (storedFlag(DEV_MODE_KEY)) openDevTools().catch(() => {});
    // The lock follows the key file as well as the stored login; an unanswered
    // check leaves the stored-login test in charge.
    fetchCertificateState().then(
      (certificate) => {
        const configured = hasStoredLogin() && Boolean(certificate);
        setIsConfigured(configured);
        if (!configured) setActiveTab("settings");
      },
      () => {},
    );
  }, [ready, timedOut]);

  const onLangChange = useCallback((code: string) => {
    setLang(code);
    storeText(LANG_KEY, code);
  }, []);

  const onHideDisconnectedChange = useCallback((hide: boolean) => {
    setHideDisconnected(hide);
    storeFlag(HIDE_DISCONNECTED_KEY, hide);
  }, []);

  const onToggleFavorite = useCallback(
    (device: Device) => toggleFavoriteByHash(device.hash, device.name, "", device.ip),
    [toggleFavoriteByHash],
  );

  const resetConnection = useCallback(() => {
    setConnState("idle");
    setActiveDevice(null);
    setPingMs(null);
  }, []);

  const onDisconnect = useCallback(() => {
    hangupDevice().catch(() => {});
    resetConnection();
  }, [resetConnection]);

  const onFullDisconnect = useCallback(() => {
    fullDisconnect().catch(() => {});
    resetConnection();
  }, [resetConnection]);

  const onCredentialsSaved = useCallback(() => {
    setDevicesKey((key) => key + 1);
    if (!ready) return;
    fetchCertificateState().then(
      (certificate) => setIsConfigured(hasStoredLogin() && Boolean(certificate)),
      () => {},
    );
  }, [ready]);

  if (timedOut) {
    return (
      <div class="app">
        <SidecarErrorScreen t={t} />
      </div>
    );
  }

  const connection: ConnectionProps = {
    status,
    t,
    connState,
    activeDevice,
    onConnStateChange: setConnState,
    onActiveDeviceChange: setActiveDevice,
    onPingChange: setPingMs,
  };

  return (
    <div class="app">
      <SidebarNav activeTab={activeTab} onTabChange={setActiveTab} t={t} isConfigured={isConfigured} />
      <main class="main">
        {ready && activeTab === "devices" && (
          <DevicesView
            key={devicesKey}
            favorites={favorites}
            hideDisconnected={hideDisconnected}
            onToggleFavorite={onToggleFavorite}
            {...connection}
          />
        )}
        {ready && activeTab === "favorites" && (
          <FavoritesView favorites={favorites} onAdd={addFavorite} onRemove={removeFavorite} {...connection} />
        )}
        {ready && activeTab === "settings" && (
          <SettingsView
            lang={lang}
            hideDisconnected={hideDisconnected}
            onLangChange={onLangChange}
            onHideDisconnectedChange={onHideDisconnectedChange}
            onCredentialsSaved={onCredentialsSaved}
            onDisconnect={onDisconnect}
            onFullDisconnect={onFullDisconnect}
            t={t}
          />
        )}
      </main>
    </div>
  );
}
