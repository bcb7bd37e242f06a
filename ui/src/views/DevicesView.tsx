import { useEffect, useRef, useState } from "preact/hooks";
import { DeviceGroup, isFavoriteDevice } from "../components/DeviceGroup";
import { DeviceItem } from "../components/DeviceItem";
import { CrossIcon, LoadingSpinner, SearchIcon } from "../components/icons";
import type { Favorite } from "../hooks/useFavorites";
import type { Translator } from "../i18n/translations";
import type { ConnectionProps, ConnState } from "../lib/connState";
import { filterBySearch, filterOnline, type Device, type DeviceTree, type Group } from "../lib/deviceTree";
import { loadDevices } from "../lib/loadDevices";
import { dialDevice, hangupDevice, type VpnStatus } from "../lib/sidecarClient";

export interface DevicesViewProps extends ConnectionProps {
  favorites: Favorite[];
  hideDisconnected: boolean;
  onToggleFavorite: (device: Device) => void;
}

/** What the connection card is handed while a connection is wanted. */
export interface ConnectionCardProps {
  connState: ConnState;
  deviceName: string | null;
  status: VpnStatus;
  onDisconnect: () => void;
  onPingChange: (ms: number | null) => void;
  t: Translator;
}

// The card's slot: it holds nothing until the connection card exists.
function ConnectionCard(_props: ConnectionCardProps) {
  return null;
}

function groupDeviceCount(group: Group): number {
  return group.devices.length + group.groups.reduce((sum, sub) => sum + groupDeviceCount(sub), 0);
}

export function countDevices(tree: DeviceTree): number {
  return tree.devices.length + tree.deviceGroups.reduce((sum, group) => sum + groupDeviceCount(group), 0);
}

export function DevicesView({
  status,
  favorites,
  hideDisconnected,
  onToggleFavorite,
  t,
  connState,
  activeDevice,
  onConnStateChange,
  onActiveDeviceChange,
  onPingChange,
}: DevicesViewProps) {
  const [tree, setTree] = useState<DeviceTree | null>(null);
  const [errorLine, setErrorLine] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState("");
  // Timers and status handling run outside a draw and must act on current values.
  const latest = useRef({ t, connState });
  latest.current = { t, connState };

  useEffect(() => {
    // Only the latest load may report: an answer after the view left, or after
    // a newer load began, changes nothing.
    let current = true;
    const report = <T,>(set: (value: T) => void) => (value: T) => {
      if (current) set(value);
    };
    void loadDevices(t, { tree: report(setTree), error: report(setErrorLine), loading: report(setLoading) });
    return () => {
      current = false;
    };
  }, [t]);

  const linkUp = status.O === 1 && status.P === 1;
  const busy = connState !== "idle";
  const shownTree = tree && filterBySearch(filterOnline(tree, hideDisconnected), search);
  const dialedDevice = activeDevice ? activeDevice.name : null;

  const dial = (device: Device): void => {
    if (latest.current.connState !== "idle") return;
    onActiveDeviceChange(device);
    onConnStateChange("dialing");
    // An unanswered dial is ended by the status, the dial limit or the card.
    dialDevice(device.ip).catch(() => {});
  };

  const disconnect = (): void => {
    onConnStateChange("disconnecting");
    hangupDevice().catch(() => {});
  };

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
      {busy && (
        <div class="vpn-card-wrap">
          <ConnectionCard
            connState={connState}
            deviceName={dialedDevice ?? null}
            status={status}
            onDisconnect={disconnect}
            onPingChange={onPingChange}
            t={t}
          />
        </div>
      )}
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
            isDialed={activeDevice !== null && activeDevice.name === device.name}
            disabled={busy && dialedDevice !== device.name}
            onDial={dial}
            onToggleFavorite={onToggleFavorite}
          />
        ))}
        {shownTree?.deviceGroups.map((group, index) => (
          <DeviceGroup
            key={index}
            group={group}
            favorites={favorites}
            dialedDevice={dialedDevice}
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
