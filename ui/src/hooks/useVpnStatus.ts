import { useRef, useState } from "preact/hooks";
import { parseInterfaces } from "../lib/interfaces";
import { fetchVpnStatus, type VpnStatus } from "../lib/sidecarClient";
import { useLiveEffect } from "./useLiveEffect";

export const POLL_INTERVAL_MS = 5000;

export function defaultVpnStatus(): VpnStatus {
  return { O: 0, P: 0, N: "{}" };
}

/**
 * The sidecar's view of the link, asked for at once and then every 5 s for the life of the page.
 * Polls never wait for each other: a slow sidecar has several open at a time, and the answer
 * that completes last wins. Every poll yields a fresh object, so a view that tests each new
 * status sees one about every 5 s even when nothing changed.
 */
export function useVpnStatus(): VpnStatus {
  const [status, setStatus] = useState<VpnStatus>(defaultVpnStatus);
  // The last `O` that was logged; a failed poll leaves it alone, so the log shows real changes only.
  const loggedO = useRef<unknown>(0);

  useLiveEffect((live) => {
    const poll = (): void => {
      fetchVpnStatus()
        .then((answer) => {
          if (answer === null) throw new TypeError("the status answer is null");
          return answer;
        })
        .then(
          (answer) => {
            if (!live()) return;
            if (answer.O !== loggedO.current) {
              console.log(`[VPN] O changed: ${String(loggedO.current)} → ${String(answer.O)}`);
              loggedO.current = answer.O;
            }
            const ifaces = Object.keys(parseInterfaces(answer.N)).join(", ");
            console.log(
              `[VPN poll] O=${String(answer.O)} P=${String(answer.P)} ifaces=[${ifaces}] N=${String(answer.N)}`,
            );
            setStatus(answer);
          },
          (error: unknown) => {
            if (!live()) return;
            console.warn("[VPN poll] ping failed:", error);
            setStatus(defaultVpnStatus());
          },
        );
    };

    poll();
    const timer = setInterval(poll, POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  return status;
}
