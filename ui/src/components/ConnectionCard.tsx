import type { ConnectionProps } from "../lib/connState";
import { VpnCard } from "./VpnCard";

export interface ConnectionCardProps extends Pick<
  ConnectionProps,
  "status" | "t" | "connState" | "activeDevice" | "onPingChange"
> {
  onDisconnect: () => void;
}

/** The connection's card in its place under a view's bar, shown while a connection is under way. */
export function ConnectionCard({
  status,
  t,
  connState,
  activeDevice,
  onPingChange,
  onDisconnect,
}: ConnectionCardProps) {
  if (connState === "idle") return null;
  return (
    <div class="vpn-card-wrap">
      <VpnCard
        connState={connState}
        deviceName={activeDevice?.name ?? null}
        status={status}
        onDisconnect={onDisconnect}
        onPingChange={onPingChange}
        t={t}
      />
    </div>
  );
}
