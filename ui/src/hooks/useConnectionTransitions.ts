import { useCallback, useEffect, useRef } from "preact/hooks";
import { DIAL_LIMIT_MS, isLinkDown, isLinkUp, type ConnState } from "../lib/connState";
import type { Device } from "../lib/deviceTree";
import { dialDevice, hangupDevice, type VpnStatus } from "../lib/sidecarClient";

export interface ConnectionTransitionsOptions {
  status: VpnStatus;
  connState: ConnState;
  onConnStateChange: (state: ConnState) => void;
  onActiveDeviceChange: (device: Device | null) => void;
  /** Whether the status-driven transitions are written to the console. */
  logTransitions?: boolean;
  /** Called after the dial limit has reset the connection. */
  onDialLimit?: () => void;
}

export interface ConnectionTransitions {
  /** Starts a dial from "idle"; any other state ignores it. */
  dial: (device: Device) => void;
  /** The card's second step: "disconnecting", then a hang-up. */
  disconnect: () => void;
}

/**
 * The part of the connection machine that lives in whichever view is shown: the dial, the
 * status tests, the dial limit and the disconnect handler the card calls. While no such view is
 * shown nothing here runs, so a dial limit counts only from the latest time a view appeared.
 */
export function useConnectionTransitions(options: ConnectionTransitionsOptions): ConnectionTransitions {
  const { status, connState } = options;
  // Timers and answers act on what the view last drew, not on what it saw when they started.
  const latest = useRef(options);
  latest.current = options;

  // Runs at creation and for each new status value, never for a change of connState alone: a
  // dial started while the link is already up connects only at the next poll.
  useEffect(() => {
    const { connState: current, onConnStateChange, onActiveDeviceChange, logTransitions } = latest.current;
    if (current === "dialing" && isLinkUp(status)) {
      if (logTransitions) console.log("[DevicesView] dialing → connected (O=1 P=1)");
      onConnStateChange("connected");
    } else if (current === "disconnecting" && isLinkDown(status)) {
      if (logTransitions) console.log("[DevicesView] disconnecting → idle (P=0)");
      onConnStateChange("idle");
      onActiveDeviceChange(null);
    }
  }, [status]);

  useEffect(() => {
    if (connState !== "dialing") return;
    const timer = setTimeout(() => {
      const { onConnStateChange, onActiveDeviceChange, onDialLimit } = latest.current;
      hangupDevice().catch(() => {});
      onConnStateChange("idle");
      onActiveDeviceChange(null);
      onDialLimit?.();
    }, DIAL_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [connState]);

  const dial = useCallback((device: Device) => {
    const { connState: current, onConnStateChange, onActiveDeviceChange } = latest.current;
    if (current !== "idle") return;
    onActiveDeviceChange(device);
    onConnStateChange("dialing");
    // Nothing is shown for a failed dial: the status, the card or the dial limit moves on from it.
    dialDevice(device.ip).catch(() => {});
  }, []);

  const disconnect = useCallback(() => {
    latest.current.onConnStateChange("disconnecting");
    hangupDevice().catch(() => {});
  }, []);

  return { dial, disconnect };
}
