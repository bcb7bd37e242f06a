import type { Translator } from "../i18n/translations";
import type { ConnState } from "../lib/connState";
import type { Device } from "../lib/deviceTree";
import type { VpnStatus } from "../lib/sidecarClient";
import type { Favorite } from "../hooks/useFavorites";

export interface FavoritesViewProps {
  favorites: Favorite[];
  onAdd: (entry: Favorite) => void;
  onRemove: (index: number) => void;
  t: Translator;
  status: VpnStatus;
  connState: ConnState;
  activeDevice: Device | null;
  onConnStateChange: (state: ConnState) => void;
  onActiveDeviceChange: (device: Device | null) => void;
  onPingChange: (ms: number | null) => void;
}

// The title is the Czech word in every language, as the product has it.
const FAVORITES_TITLE = "Oblíbené";

// Placeholder: the list and the entry line are still to come.
export function FavoritesView(_props: FavoritesViewProps) {
  return (
    <div class="view favorites-view">
      <div class="topbar">
        <span class="topbar-title">{FAVORITES_TITLE}</span>
      </div>
      <div class="view-body" />
    </div>
  );
}
