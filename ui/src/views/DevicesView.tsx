import type { Translator } from "../i18n/translations";
import type { ConnState } from "../lib/connState";
import type { Device } from "../lib/deviceTree";
import type { VpnStatus } from "../lib/sidecarClient";
import type { Favorite } from "../hooks/useFavorites";

export interface DevicesViewProps {
  status: VpnStatus;
  favorites: Favorite[];
  hideDisconnected: boolean;
  onToggleFavorite: (device: Device) => void;
  t: Translator;
  connState: ConnState;
  activeDevice: Device | null;
  onConnStateChange: (state: ConnState) => void;
  onActiveDeviceChange: (device: Device | null) => void;
  onPingChange: (ms: number | null) => void;
}

// Placeholder: the device list, the search and the connection card are still to come.
export function DevicesView({ t }: DevicesViewProps) {
  return (
    <div class="view devices-view">
      <div class="topbar">
        <span class="topbar-title">{t("devices")}</span>
      </div>
      <div class="view-body" />
    </div>
  );
}
