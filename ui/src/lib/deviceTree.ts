// The cloud answers with flat lists of items that carry their group as a
// "||"-separated path; the page works with a tree. Everything here is pure:
// inputs are never changed and Device records are shared, never copied.

export interface Device {
  id: 0;
  /** Taken over from the cloud item as it came (it may be null); missing when the item had none. */
  name?: string | null;
  hash?: string;
  ip?: string | number;
  status: boolean;
  groupId: null;
}

export interface Group {
  /** Position among its siblings when it was made; unique only within its level. */
  id: number;
  name: string;
  devices: Device[];
  groups: Group[];
}

export interface DeviceTree {
  deviceGroups: Group[];
  devices: Device[];
}

export interface CloudItem {
  type?: unknown;
  path?: unknown;
  name?: unknown;
  link?: unknown;
  ip?: unknown;
  status?: unknown;
}

const PATH_SEPARATOR = "||";

function pathComponents(path: unknown): string[] {
  if (path === undefined || path === null) return [""];
  if (typeof path !== "string") throw new TypeError("device path is not text");
  return path.split(PATH_SEPARATOR);
}

function makeDevice(item: CloudItem): Device {
  // Members in a fixed order (id, name, hash, ip, status, groupId); a member
  // the cloud did not send stays missing rather than becoming undefined.
  const device: Record<string, unknown> = { id: 0 };
  if (item.name !== undefined) device.name = item.name;
  if (item.link !== undefined) device.hash = item.link;
  if (item.ip !== undefined) device.ip = item.ip;
  device.status = item.status === "1";
  device.groupId = null;
  return device as unknown as Device;
}

function groupFor(level: Group[], name: string): Group {
  const found = level.find((group) => group.name === name);
  if (found) return found;
  const created: Group = { id: level.length, name, devices: [], groups: [] };
  level.push(created);
  return created;
}

export function buildDeviceTree(lists: readonly unknown[]): DeviceTree {
  const tree: DeviceTree = { deviceGroups: [], devices: [] };
  for (const list of lists) {
    // A text element holds no items; anything else that is not a list is a broken answer.
    if (typeof list === "string") continue;
    if (!Array.isArray(list)) throw new TypeError("cloud answer element is not a list");
    for (const raw of list as unknown[]) {
      if (raw === null || raw === undefined) throw new TypeError("cloud item is null");
      const item = raw as CloudItem;
      if (item.type !== "box") continue;
      const components = pathComponents(item.path);
      // The first component names the account's root and carries no grouping.
      let level = tree.deviceGroups;
      let devices = tree.devices;
      for (const component of components.slice(1)) {
        const group = groupFor(level, component);
        level = group.groups;
        devices = group.devices;
      }
      devices.push(makeDevice(item));
    }
  }
  return tree;
}

function prune(groups: readonly Group[], keep: (device: Device) => boolean): Group[] {
  const kept: Group[] = [];
  for (const group of groups) {
    const copy: Group = {
      id: group.id,
      name: group.name,
      devices: group.devices.filter(keep),
      groups: prune(group.groups, keep),
    };
    if (copy.devices.length > 0 || copy.groups.length > 0) kept.push(copy);
  }
  return kept;
}

function filterTree(tree: DeviceTree, keep: (device: Device) => boolean): DeviceTree {
  return { deviceGroups: prune(tree.deviceGroups, keep), devices: tree.devices.filter(keep) };
}

export function filterOnline(tree: DeviceTree, hideDisconnected: boolean): DeviceTree {
  if (!hideDisconnected) return tree;
  return filterTree(tree, (device) => device.status === true);
}

export function filterBySearch(tree: DeviceTree, search: string): DeviceTree {
  if (search.trim() === "") return tree;
  // Only the emptiness test trims: spaces the user typed around words stay part of the needle.
  const needle = search.toLowerCase();
  return filterTree(tree, (device) => typeof device.name === "string" && device.name.toLowerCase().includes(needle));
}
