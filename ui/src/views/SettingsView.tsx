import type { Translator } from "../i18n/translations";

export interface SettingsViewProps {
  lang: string;
  hideDisconnected: boolean;
  onLangChange: (lang: string) => void;
  onHideDisconnectedChange: (hide: boolean) => void;
  onCredentialsSaved: () => void;
  onDisconnect: () => void;
  onFullDisconnect: () => void;
  t: Translator;
}

// Placeholder: the cards (sign-in, key file, display, about) are still to come.
export function SettingsView({ t }: SettingsViewProps) {
  return (
    <div class="view settings-view">
      <div class="topbar">
        <span class="topbar-title">{t("settings")}</span>
      </div>
      <div class="view-body settings-body" />
    </div>
  );
}
