import type { VpnStatus } from "../lib/sidecarClient";

export function defaultVpnStatus(): VpnStatus {
  return { O: 0, P: 0, N: "{}" };
}

const INITIAL_STATUS = defaultVpnStatus();

// The 5 s status poll arrives with the connection state machine; until then
// the root sees the sidecar's idle default.
export function useVpnStatus(): VpnStatus {
  return INITIAL_STATUS;
}
