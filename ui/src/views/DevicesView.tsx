import { useState } from "preact/hooks";
import { ConnectionCard } from "../components/ConnectionCard";
import { DeviceGroup, isDialedDevice, isFavoriteDevice } from "../components/DeviceGroup";
import { DeviceItem } from "../components/DeviceItem";
import { CrossIcon, LoadingSpinner, SearchIcon } from "../components/icons";
import { useConnectionTransitions } from "../hooks/useConnectionTransitions";
import { useLiveEffect } from "../hooks/useLiveEffect";
import type { Favorite } from "../hooks/useFavorites";
import { isLinkUp, type ConnectionProps } from "../lib/connState";
import { filterBySearch, filterOnline, type Device, type DeviceTree, type Group } from "../lib/deviceTree";
import { loadDevices } from "../lib/loadDevices";

export interface DevicesViewProps extends ConnectionProps {
  favorites: Favorite[];
  hideDisconnected: boolean;
  onToggleFavorite: (device: Device) => void;
}

function groupDeviceCount(group: Group): number {
  return group.devices.length + group.groups.reduce((sum, sub) => sum + groupDeviceCount(sub), 0);
}

export function countDevices(tree: DeviceTree): number {
  return tree.devices.length + tree.deviceGroups.reduce((sum, group) => sum + groupDeviceCount(group), 0);
}

export function DevicesView(props: DevicesViewProps) {
  const { status, favorites, hideDisconnected, onToggleFavorite, t, connState, activeDevice } = props;
  const [tree, setTree] = useState<DeviceTree | null>(null);
  const [errorLine, setErrorLine] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState("");
  useLiveEffect(
    (live) => {
      // Only the latest load may report: an answer after the view left, or after
      // a newer load began, changes nothing.
      const report =
        <T,>(set: (value: T) => void) =>
        (value: T) => {
          if (live()) set(value);
        };
      void loadDevices(t, { tree: report(setTree), error: report(setErrorLine), loading: report(setLoading) });
    },
    [t],
  );

  const linkUp = isLinkUp(status);
  const busy = connState !== "idle";
  const shownTree = tree && filterBySearch(filterOnline(tree, hideDisconnected), search);

  const { dial, disconnect } = useConnectionTransitions({
    ...props,
    logTransitions: true,
    // The hook calls the handler of the latest draw: the text is in the language of the moment.
    onDialLimit: () => setErrorLine(t("connectionTimeout")),
  });

  const matchCount = shownTree ? countDevices(shownTree) : 0;

  return (
    <div class="view devices-view">
      <div class="topbar">
        <span class="topbar-title">{t("devices")}</span>
        <div class={linkUp ? "status-badge connected" : "status-badge"}>
          <span class={linkUp ? "status-dot connected" : "status-dot disconnected"} />
          <span class={linkUp ? "status-text connected" : "status-text"}>{linkUp ? "VPN OK" : "OFFLINE"}</span>
        </div>
      </div>
      <div class="search-bar">
        <span class="search-icon">
          <SearchIcon />
        </span>
        <input
          class="search-input"
          type="text"
          placeholder={t("searchDevices")}
          value={search}
          onInput={(event) => setSearch(event.currentTarget.value)}
        />
        {search !== "" && (
          <button class="search-clear" aria-label="Clear search" onClick={() => setSearch("")}>
            <CrossIcon />
          </button>
        )}
      </div>
      <ConnectionCard {...props} onDisconnect={disconnect} />
      <div class="view-body">
        {loading && (
          <div class="loading-cloud">
            <LoadingSpinner />
            <span>{t("cloudConnecting")}</span>
          </div>
        )}
        {errorLine !== null && <div class="error-text">{errorLine}</div>}
        {search !== "" && shownTree && (
          <div class="search-results-info">
            {matchCount === 0 ? t("noResults") : `${matchCount} ${t("deviceWord")}`}
          </div>
        )}
        {shownTree?.devices.map((device, index) => (
          <DeviceItem
            key={index}
            device={device}
            isFavorite={isFavoriteDevice(favorites, device)}
            isDialed={isDialedDevice(activeDevice, device)}
            disabled={busy && !isDialedDevice(activeDevice, device)}
            onDial={dial}
            onToggleFavorite={onToggleFavorite}
          />
        ))}
        {shownTree?.deviceGroups.map((group, index) => (
          <DeviceGroup
            key={index}
            group={group}
            favorites={favorites}
            dialedDevice={activeDevice}
            disabled={busy}
            onDial={dial}
            onToggleFavorite={onToggleFavorite}
            depth={0}
          />
        ))}
      </div>
    </div>
  );
}
