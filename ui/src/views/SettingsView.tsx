import { useState } from "preact/hooks";
import type { Translator } from "../i18n/translations";
import { DEV_MODE_KEY, storedFlag } from "../lib/storage";
import { AboutCard } from "./settings/AboutCard";
import { DeveloperCard } from "./settings/DeveloperCard";
import { DisplayCard } from "./settings/DisplayCard";
import { KeyCard } from "./settings/KeyCard";
import { LoginCard } from "./settings/LoginCard";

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

/** One card per concern; each keeps its own state. The developer card, once unlocked, stays for the visit. */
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
  const [showDeveloperCard, setShowDeveloperCard] = useState(() => storedFlag(DEV_MODE_KEY));

  return (
    <div class="view settings-view">
      <div class="topbar">
        <span class="topbar-title">{t("settings")}</span>
      </div>
      <div class="view-body settings-body">
        <LoginCard onCredentialsSaved={onCredentialsSaved} onDisconnect={onDisconnect} t={t} />
        <KeyCard onFullDisconnect={onFullDisconnect} t={t} />
        <DisplayCard
          lang={lang}
          hideDisconnected={hideDisconnected}
          onLangChange={onLangChange}
          onHideDisconnectedChange={onHideDisconnectedChange}
          t={t}
        />
        <AboutCard onUnlock={() => setShowDeveloperCard(true)} />
        {showDeveloperCard && <DeveloperCard />}
      </div>
    </div>
  );
}
