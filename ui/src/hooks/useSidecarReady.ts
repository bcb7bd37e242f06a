// The page is useless until the sidecar answers, and the host's
// "sidecar-ready" event is sent only once per run (a reloaded page never
// sees it), so the event and a /status probe race and the first one wins.

import { useState } from "preact/hooks";
import { listenHostEvent, type UnlistenFn } from "../lib/pageBridge";
import { probeSidecarStatus } from "../lib/sidecarClient";
import { useLiveEffect } from "./useLiveEffect";

export const SIDECAR_READY_EVENT = "sidecar-ready";
export const READY_LIMIT_MS = 45000;
export const PROBE_RETRY_MS = 200;

export interface SidecarReadiness {
  ready: boolean;
  timedOut: boolean;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function useSidecarReady(): SidecarReadiness {
  const [ready, setReady] = useState(false);
  const [timedOut, setTimedOut] = useState(false);

  useLiveEffect((live) => {
    let unlisten: UnlistenFn | null = null;
    const startedAt = Date.now();

    listenHostEvent(SIDECAR_READY_EVENT, () => {
      if (live()) setReady(true);
    }).then(
      (stop) => {
        if (!live()) stop().catch(() => {});
        else unlisten = stop;
      },
      // Without the event the probe alone decides.
      () => {},
    );

    const probe = async (): Promise<void> => {
      while (live()) {
        // Tested only before an attempt: a request that hangs holds the loop.
        if (Date.now() - startedAt > READY_LIMIT_MS) {
          setTimedOut(true);
          return;
        }
        try {
          await probeSidecarStatus();
          if (live()) setReady(true);
          return;
        } catch {
          await sleep(PROBE_RETRY_MS);
        }
      }
    };
    void probe();

    return () => {
      unlisten?.().catch(() => {});
    };
  }, []);

  return { ready, timedOut };
}
