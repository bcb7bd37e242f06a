import { useState } from "preact/hooks";
import type { Favorite } from "../hooks/useFavorites";
import type { Device, Group } from "../lib/deviceTree";
import { DeviceItem } from "./DeviceItem";
import { FolderIcon } from "./icons";

/** Favourites are matched by link hash; an entry without one matches a device without one. */
export function isFavoriteDevice(favorites: readonly Favorite[], device: Device): boolean {
  return favorites.some((favorite) => favorite.openhash === device.hash);
}

/** Rows are matched to the dialled device by name alone, a null name to a null name. */
export function isDialedDevice(dialedDevice: Device | null, device: Device): boolean {
  return dialedDevice !== null && dialedDevice.name === device.name;
}

export interface DeviceGroupProps {
  group: Group;
  favorites: readonly Favorite[];
  /** The active device, or null. (Its name could not stand for it: a name may itself be null.) */
  dialedDevice: Device | null;
  disabled: boolean;
  onDial: (device: Device) => void;
  onToggleFavorite: (device: Device) => void;
  depth: number;
}

function headerClass(depth: number): string {
  if (depth === 1) return "group-header group-header--d1";
  if (depth >= 2) return "group-header group-header--d2";
  return "group-header";
}

export function DeviceGroup(props: DeviceGroupProps) {
  const { group, favorites, dialedDevice, disabled, onDial, onToggleFavorite, depth } = props;
  const [open, setOpen] = useState(true);
  return (
    <div class="device-group">
      <div class={headerClass(depth)} onClick={() => setOpen((wasOpen) => !wasOpen)}>
        <FolderIcon />
        <span>{group.name}</span>
        <span class="group-toggle">{open ? "▾" : "▸"}</span>
      </div>
      {/* Keyed by position: a closed position stays closed for whatever group a filter moves into it. */}
      {open &&
        group.devices.map((device, index) => (
          <DeviceItem
            key={index}
            device={device}
            isFavorite={isFavoriteDevice(favorites, device)}
            isDialed={isDialedDevice(dialedDevice, device)}
            disabled={disabled && !isDialedDevice(dialedDevice, device)}
            onDial={onDial}
            onToggleFavorite={onToggleFavorite}
          />
        ))}
      {open &&
        group.groups.map((subGroup, index) => (
          <DeviceGroup key={index} {...props} group={subGroup} depth={depth + 1} />
        ))}
    </div>
  );
}
