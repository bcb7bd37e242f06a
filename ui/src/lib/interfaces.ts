// The sidecar reports the device's interfaces as JSON text in the status member `N`: an object of
// name to "address/prefix", or now and then a list, whose positions then serve as names.

export type InterfaceMap = Record<string, unknown>;

export function parseInterfaces(text: unknown): InterfaceMap {
  if (typeof text !== "string") return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === "object" && parsed !== null ? (parsed as InterfaceMap) : {};
  } catch {
    return {};
  }
}

export function interfaceClass(name: string): string | null {
  if (name.startsWith("tun")) return "iface-tun";
  if (name.startsWith("wg")) return "iface-wg";
  if (name.startsWith("ppp") || name.startsWith("pptpd")) return "iface-pptp";
  if (name.startsWith("lan")) return "iface-lan";
  if (name === "wan" || name.startsWith("wwan")) return "iface-wan";
  return null;
}
