import type { ConnState, PingMs } from "../lib/connState";
import { BADGE_SIZE, drawOverlayBadge, overlayColor } from "../lib/overlayBadge";
import { createImage, pageWindow, setTaskbarOverlay } from "../lib/pageBridge";
import { useLiveEffect } from "./useLiveEffect";

/**
 * Keeps the taskbar badge in step with the connection. Each change starts a
 * run; a later change stops an earlier run before it makes or sets an image,
 * so the badge ends up matching the latest state. A run that fails leaves the
 * badge as it was: the badge is decoration, never worth an error.
 */
export function useTaskbarOverlay(connState: ConnState, pingMs: PingMs): void {
  useLiveEffect(
    (live) => {
      const color = overlayColor(connState, pingMs);
      const run = async () => {
        const target = pageWindow();
        if (color === null) {
          await setTaskbarOverlay(target);
          return;
        }
        const rgba = drawOverlayBadge(color);
        if (!live()) return;
        const image = await createImage(rgba, BADGE_SIZE, BADGE_SIZE);
        if (!live()) return;
        await setTaskbarOverlay(target, image);
      };
      run().catch(() => {});
    },
    [connState, pingMs],
  );
}
