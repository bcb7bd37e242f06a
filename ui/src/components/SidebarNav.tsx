import type { FunctionComponent } from "preact";
import type { TranslationKey, Translator } from "../i18n/translations";
import type { TabId } from "../lib/storage";
import { GearIcon, GridIcon, StarIcon } from "./icons";

// Shown in Czech whatever the page language.
export const LOCKED_TAB_TOOLTIP = "Nejprve nastavte přihlašovací údaje a VPN konfiguraci";

interface TabEntry {
  id: Exclude<TabId, "settings">;
  Icon: FunctionComponent;
  labelKey: TranslationKey;
}

const TABS: readonly TabEntry[] = [
  { id: "devices", Icon: GridIcon, labelKey: "devices" },
  { id: "favorites", Icon: StarIcon, labelKey: "favorites" },
];

export interface SidebarNavProps {
  activeTab: TabId;
  onTabChange: (tab: TabId) => void;
  t: Translator;
  isConfigured: boolean;
}

export function SidebarNav({ activeTab, onTabChange, t, isConfigured }: SidebarNavProps) {
  return (
    <nav class="sidebar">
      <div class="sidebar-nav">
        {TABS.map(({ id, Icon, labelKey }) => (
          <button
            key={id}
            type="button"
            class={"nav-item" + (activeTab === id ? " active" : "") + (isConfigured ? "" : " locked")}
            disabled={!isConfigured}
            aria-label={t(labelKey)}
            title={isConfigured ? t(labelKey) : LOCKED_TAB_TOOLTIP}
            onClick={() => onTabChange(id)}
          >
            <Icon />
          </button>
        ))}
      </div>
      <div class="sidebar-spacer" />
      <button
        type="button"
        class={"nav-item" + (activeTab === "settings" ? " active" : "")}
        aria-label={t("settings")}
        title={t("settings")}
        onClick={() => onTabChange("settings")}
      >
        <GearIcon />
      </button>
    </nav>
  );
}
