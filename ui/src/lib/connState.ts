import type { Translator } from "../i18n/translations";
import type { Device } from "./deviceTree";
import type { VpnStatus } from "./sidecarClient";

export type ConnState = "idle" | "dialing" | "connected" | "disconnecting";

/** What the root hands every view that can dial: the status, the connection and its setters. */
export interface ConnectionProps {
  status: VpnStatus;
  t: Translator;
  connState: ConnState;
  activeDevice: Device | null;
  onConnStateChange: (state: ConnState) => void;
  onActiveDeviceChange: (device: Device | null) => void;
  onPingChange: (ms: number | null) => void;
}
