import { useRef, useState } from "preact/hooks";
import { useLiveEffect } from "../hooks/useLiveEffect";
import type { Translator } from "../i18n/translations";
import { dialStage, type ConnState, type PingMs } from "../lib/connState";
import { interfaceClass, parseInterfaces } from "../lib/interfaces";
import { fetchDevicePing, hangupDevice, type VpnStatus } from "../lib/sidecarClient";
import { CancelIcon, PowerIcon, ShieldIcon, SpinnerIcon } from "./icons";

export const PING_INTERVAL_MS = 5000;

const STAGE_LABELS = ["Stage 1", "Stage 2", "Stage 3"] as const;
const NO_NAME = "—";
const VPN_CHIP = "vpn";

export interface VpnCardProps {
  connState: ConnState;
  deviceName: string | null;
  status: VpnStatus;
  onDisconnect: () => void;
  onPingChange?: (ms: PingMs) => void;
  t: Translator;
}

/** Anything but a number (an answer without `ms` included) grades as bad. */
export function pingClass(ms: unknown): string {
  if (typeof ms !== "number" || Number.isNaN(ms)) return "ping-bad";
  if (ms < 30) return "ping-great";
  if (ms < 80) return "ping-good";
  if (ms < 200) return "ping-ok";
  return "ping-bad";
}

interface Chip {
  name: string;
  value: string;
  className: string;
}

function addressPart(value: unknown): string {
  const text = typeof value === "string" ? value : (JSON.stringify(value) ?? "");
  const slash = text.indexOf("/");
  return slash < 0 ? text : text.slice(0, slash);
}

// The tunnel's own end and the server side of point-to-point links say nothing about the device.
function isHiddenInterface(name: string): boolean {
  return name === "tun0" || name.startsWith("pptpd_ppp");
}

function interfaceChips(status: VpnStatus): Chip[] {
  const chips: Chip[] = Object.entries(parseInterfaces(status.N))
    .filter(([name]) => !isHiddenInterface(name))
    .map(([name, value]) => {
      const extra = interfaceClass(name);
      return { name, value: addressPart(value), className: extra ? `vpn-iface ${extra}` : "vpn-iface" };
    });
  // The device's own address is worth showing only beside what it reports of itself.
  const deviceIp = status.deviceIp;
  if (chips.length > 0 && deviceIp !== undefined && deviceIp !== null && deviceIp !== "") {
    chips.unshift({ name: VPN_CHIP, value: String(deviceIp), className: "vpn-iface iface-tun" });
  }
  return chips;
}

function PingBadge({ ping }: { ping: PingMs }) {
  if (ping === null) return <span class="vpn-ping ping-wait">— ms</span>;
  return <span class={`vpn-ping ${pingClass(ping)}`}>{`${ping === undefined ? "" : String(ping)} ms`}</span>;
}

function Progress({ status }: { status: VpnStatus }) {
  const stage = dialStage(status);
  return (
    <div class="vpn-progress">
      {STAGE_LABELS.map((label, index) => {
        const n = index + 1;
        const state = n < stage ? " done" : n === stage ? " active" : "";
        return (
          <span class="vpn-progress-entry" key={label}>
            {n > 1 && <span class="vpn-progress-sep">›</span>}
            <span class={`vpn-progress-step${state}`}>{label}</span>
          </span>
        );
      })}
      <SpinnerIcon size={14} />
    </div>
  );
}

function Interfaces({ status, t }: { status: VpnStatus; t: Translator }) {
  const chips = interfaceChips(status);
  if (chips.length === 0) {
    return (
      <div class="vpn-ifaces-loading">
        <SpinnerIcon size={11} /> {t("loadingInterfaces")}
      </div>
    );
  }
  return (
    <div class="vpn-ifaces">
      {chips.map((chip, index) => (
        <span class={chip.className} key={index}>
          <span class="vpn-iface-name">{chip.name}</span>
          <em>{chip.value}</em>
        </span>
      ))}
    </div>
  );
}

export function VpnCard({ connState, deviceName, status, onDisconnect, onPingChange, t }: VpnCardProps) {
  const [ping, setPing] = useState<PingMs>(null);
  const reportPing = useRef(onPingChange);
  reportPing.current = onPingChange;

  useLiveEffect(
    (live) => {
      if (connState !== "connected") {
        setPing(null);
        reportPing.current?.(null);
        return;
      }
      const measure = (): void => {
        void fetchDevicePing().then((ms) => {
          // An answer for an effect that has ended belongs to a state the card no longer shows.
          if (!live()) return;
          setPing(ms);
          reportPing.current?.(ms);
        });
      };
      measure();
      const timer = setInterval(measure, PING_INTERVAL_MS);
      return () => clearInterval(timer);
    },
    [connState],
  );

  if (connState === "idle") return null;

  // The card asks the sidecar first and only on its answer hands over to the view, which marks
  // the connection as going down and asks once more. No answer, no change.
  const hangUp = (): void => {
    hangupDevice().then(
      () => onDisconnect(),
      () => {},
    );
  };

  return (
    <div class={`vpn-card vpn-card--${connState}`}>
      <div class="vpn-icon">
        <ShieldIcon />
      </div>
      <div class="vpn-info">
        <div class="vpn-name-row">
          <span class="vpn-name">{deviceName ?? NO_NAME}</span>
          {connState === "connected" && <PingBadge ping={ping} />}
        </div>
        {connState === "dialing" && <Progress status={status} />}
        {connState === "disconnecting" && <div class="vpn-detail">{t("disconnecting")}</div>}
        {connState === "connected" && <Interfaces status={status} t={t} />}
      </div>
      {connState === "dialing" && (
        <button type="button" class="vpn-btn--cancel" title={t("cancelConnection")} onClick={hangUp}>
          <CancelIcon />
        </button>
      )}
      {connState === "connected" && (
        <button type="button" class="vpn-btn--disconnect" onClick={hangUp}>
          <PowerIcon />
          {t("disconnect")}
        </button>
      )}
    </div>
  );
}
