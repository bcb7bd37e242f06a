import { describe, expect, it } from "vitest";
import { buildDeviceTree, filterBySearch, filterOnline, type Device, type DeviceTree, type Group } from "./deviceTree";

const box = (name: string, path?: unknown, status: unknown = "1", extra: Record<string, unknown> = {}) => ({
  type: "box",
  name,
  link: `h-${name}`,
  ip: `10.0.0.${name.length}`,
  status,
  ...(path === undefined ? {} : { path }),
  ...extra,
});

/** Shape of a tree by names only, for readable expectations. */
type Shape = { devices: Device["name"][]; groups: Record<string, Shape> };
function shape(tree: { devices: Device[]; groups?: Group[]; deviceGroups?: Group[] }): Shape {
  const groups = tree.groups ?? tree.deviceGroups ?? [];
  return {
    devices: tree.devices.map((d) => d.name),
    groups: Object.fromEntries(groups.map((g) => [g.name, shape(g)])),
  };
}
const leaf = (...devices: string[]): Shape => ({ devices, groups: {} });

describe("buildDeviceTree", () => {
  it("ignores the first path component and merges groups across inner lists", () => {
    const tree = buildDeviceTree([[box("first", "X||Hall||Line 1")], [box("second", "Y||Hall")]]);
    expect(shape(tree)).toEqual({
      devices: [],
      groups: { Hall: { devices: ["second"], groups: { "Line 1": leaf("first") } } },
    });
  });

  it.each([
    ["a path of one component", "R"],
    ["the empty path", ""],
    ["a missing path", undefined],
    ["a null path", null],
  ])("puts a device with %s at the top level", (_label, path) => {
    expect(shape(buildDeviceTree([[box("d", path)]]))).toEqual(leaf("d"));
  });

  it.each([
    ["R||", [""]],
    ["R||a||", ["a", ""]],
    ["R||a||||b", ["a", "", "b"]],
    ["R||a|||b", ["a", "|b"]],
  ])("splits %j at every '||' without overlap", (path, names) => {
    let groups = buildDeviceTree([[box("d", path)]]).deviceGroups;
    for (const name of names) {
      expect(groups.map((g) => g.name)).toEqual([name]);
      groups = groups[0]!.groups;
    }
  });

  it("counts group ids per level and compares names exactly", () => {
    const tree = buildDeviceTree([
      [box("a", "R||hall"), box("b", "R||Hall"), box("c", "R||Hall||Sub"), box("d", "R||Hall||Sub 2")],
    ]);
    expect(tree.deviceGroups.map((g) => [g.id, g.name])).toEqual([
      [0, "hall"],
      [1, "Hall"],
    ]);
    expect(tree.deviceGroups[1]!.groups.map((g) => [g.id, g.name])).toEqual([
      [0, "Sub"],
      [1, "Sub 2"],
    ]);
  });

  it("never merges devices: a device listed twice is there twice", () => {
    const item = box("twin", "R||G");
    const tree = buildDeviceTree([[item, item], [item]]);
    expect(tree.deviceGroups[0]!.devices).toHaveLength(3);
  });

  it("makes Device records with fields taken over unchanged", () => {
    const tree = buildDeviceTree([[box(" Pump ", "R", "1", { ip: 1234, extra: "x" }), { type: "box", status: "1" }]]);
    expect(tree.devices[0]).toStrictEqual({
      id: 0,
      name: " Pump ",
      hash: "h- Pump ",
      ip: 1234,
      status: true,
      groupId: null,
    });
    expect(Object.keys(tree.devices[0]!)).toEqual(["id", "name", "hash", "ip", "status", "groupId"]);
    expect(tree.devices[1]).toStrictEqual({ id: 0, status: true, groupId: null });
  });

  it.each([
    ["1", true],
    ["0", false],
    ["true", false],
    [1, false],
    [undefined, false],
  ])("status %j is online: %s", (status, online) => {
    const item: Record<string, unknown> = box("d", "R", status);
    if (status === undefined) delete item.status;
    expect(buildDeviceTree([[item]]).devices[0]!.status).toBe(online);
  });

  it.each([
    ["an empty answer", []],
    ["lists without boxes", [[{ type: "folder", name: "f" }, { type: "Box", name: "b" }, 5, "box"], []]],
    ["a text element", ["box"]],
  ])("gives an empty tree for %s", (_label, answer) => {
    expect(buildDeviceTree(answer)).toEqual({ deviceGroups: [], devices: [] });
  });

  it.each([
    ["a null element", [null]],
    ["a number element", [3]],
    ["an object element", [{ type: "box" }]],
    ["a null item", [[null]]],
    ["a box with a number path", [[box("d", 7)]]],
  ])("rejects %s", (_label, answer) => {
    expect(() => buildDeviceTree(answer)).toThrow(TypeError);
  });

  it("leaves its input unchanged", () => {
    const answer = [[box("a", "R||G"), box("b")]];
    const copy = structuredClone(answer);
    buildDeviceTree(answer);
    expect(answer).toEqual(copy);
  });
});

// Top level: online "top-on", offline "top-off".
// G0: only offline.  G1: offline itself, online below in S.  G2: online itself.
const sample = (): DeviceTree =>
  buildDeviceTree([
    [
      box("top-on", "R"),
      box("top-off", "R", "0"),
      box("g0-off", "R||G0", "0"),
      box("g1-off", "R||G1", "0"),
      box("s-on", "R||G1||S"),
      box("s-off", "R||G1||S", "0"),
      box("g2-on", "R||G2"),
    ],
  ]);

describe("filterOnline", () => {
  it("returns the tree itself when the flag is off", () => {
    const tree = sample();
    expect(filterOnline(tree, false)).toBe(tree);
  });

  it("prunes bottom-up, keeps sibling ids with gaps and shares Device records", () => {
    const tree = sample();
    const online = filterOnline(tree, true);
    expect(shape(online)).toEqual({
      devices: ["top-on"],
      groups: { G1: { devices: [], groups: { S: leaf("s-on") } }, G2: leaf("g2-on") },
    });
    expect(online.deviceGroups.map((g) => g.id)).toEqual([1, 2]);
    expect(online.devices[0]).toBe(tree.devices[0]);
    expect(online.deviceGroups[0]!.groups[0]!.devices[0]).toBe(tree.deviceGroups[1]!.groups[0]!.devices[0]);
    expect(online.deviceGroups[0]).not.toBe(tree.deviceGroups[1]);
    expect(shape(tree).groups.G0).toEqual(leaf("g0-off"));
  });

  it("gives an empty tree when every device is offline", () => {
    const tree = buildDeviceTree([[box("a", "R", "0"), box("b", "R||G||H", "0")]]);
    expect(filterOnline(tree, true)).toEqual({ deviceGroups: [], devices: [] });
  });
});

describe("filterBySearch", () => {
  const pumps = () =>
    buildDeviceTree([[box("Pump 2"), box("Pump"), box("pump 2"), box("A", "R||Pumps"), box("B", "R||Pumps")]]);

  it.each([" ", "   ", "\t\n", "\u00a0\u2003"])("returns the tree itself for the blank text %j", (blank) => {
    const tree = pumps();
    expect(filterBySearch(tree, blank)).toBe(tree);
  });

  it.each([
    ["pump ", ["Pump 2", "pump 2"]],
    ["PUMP", ["Pump 2", "Pump", "pump 2"]],
    [" 2", ["Pump 2", "pump 2"]],
    ["pumps", []],
  ])("search %j keeps %j and never matches group names", (needle, names) => {
    const result = filterBySearch(pumps(), needle);
    expect(result.devices.map((d) => d.name)).toEqual(names);
    expect(result.deviceGroups).toEqual([]);
  });

  it("lower-cases by Unicode rules and keeps groups that hold a match", () => {
    const tree = buildDeviceTree([[box("ČERPADLO", "R||Hala||Linka"), box("jiné", "R||Hala")]]);
    expect(shape(filterBySearch(tree, "čerp"))).toEqual({
      devices: [],
      groups: { Hala: { devices: [], groups: { Linka: leaf("ČERPADLO") } } },
    });
  });

  it("drops a first sibling group and keeps the others' ids", () => {
    const tree = buildDeviceTree([[box("x", "R||A"), box("match 1", "R||B"), box("match 2", "R||C")]]);
    expect(filterBySearch(tree, "match").deviceGroups.map((g) => [g.id, g.name])).toEqual([
      [1, "B"],
      [2, "C"],
    ]);
  });

  it("skips devices that have no name", () => {
    const tree = buildDeviceTree([[{ type: "box", status: "1" }, box("named")]]);
    expect(filterBySearch(tree, "n").devices.map((d) => d.name)).toEqual(["named"]);
  });
});
