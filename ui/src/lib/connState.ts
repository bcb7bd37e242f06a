import type { Translator } from "../i18n/translations";
import type { Device } from "./deviceTree";
import type { VpnStatus } from "./sidecarClient";

export type ConnState = "idle" | "dialing" | "connected" | "disconnecting";

/** How long a dial may go without the link coming up before the view gives up on it. */
export const DIAL_LIMIT_MS = 120000;

/**
 * The device's last ping. `undefined` is an answer that carried no `ms` at all, which the card
 * and the taskbar badge grade as bad; null means no answer yet (or none to be had).
 */
export type PingMs = number | null | undefined;

/** What the root hands every view that can dial: the status, the connection and its setters. */
export interface ConnectionProps {
  status: VpnStatus;
  t: Translator;
  connState: ConnState;
  activeDevice: Device | null;
  onConnStateChange: (state: ConnState) => void;
  onActiveDeviceChange: (device: Device | null) => void;
  onPingChange: (ms: PingMs) => void;
}

// The sidecar's flags count only as numbers: a text "1" is neither up nor down.
export function isLinkUp(status: VpnStatus): boolean {
  return status.O === 1 && status.P === 1;
}

export function isLinkDown(status: VpnStatus): boolean {
  return status.P === 0;
}

/** 1 while nothing is up, 2 once the tunnel is (`O`), 3 once the device link is (`P`). */
export function dialStage(status: VpnStatus): 1 | 2 | 3 {
  if (status.P === 1) return 3;
  if (status.O === 1) return 2;
  return 1;
}
