import { useState } from "preact/hooks";
import { EyeIcon, GlobeIcon, MonitorIcon } from "../../components/icons";
import type { Translator } from "../../i18n/translations";
import { STARTUP_SCREEN_KEY, storeText, storedText } from "../../lib/storage";
import { Card, Toggle } from "./Card";

export interface DisplayCardProps {
  lang: string;
  hideDisconnected: boolean;
  onLangChange?: (lang: string) => void;
  onHideDisconnectedChange?: (hide: boolean) => void;
  t: Translator;
}

// The language names read the same in every language.
const LANGUAGES: readonly [code: string, label: string][] = [
  ["cs", "🇨🇿 Čeština"],
  ["en", "🇬🇧 English"],
  ["de", "🇩🇪 Deutsch"],
];

const STARTUP_SCREENS = ["devices", "favorites", "settings"] as const;

export function DisplayCard({ lang, hideDisconnected, onLangChange, onHideDisconnectedChange, t }: DisplayCardProps) {
  const [startupScreen, setStartupScreen] = useState(() => storedText(STARTUP_SCREEN_KEY));

  const chooseStartupScreen = (screen: string): void => {
    setStartupScreen(screen);
    storeText(STARTUP_SCREEN_KEY, screen);
  };

  return (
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
  );
}
