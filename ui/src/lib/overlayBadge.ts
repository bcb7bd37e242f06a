// The small disc that the window's taskbar button carries while a connection
// is wanted: its colour follows the connection state and, once connected, the
// device's ping.

import type { ConnState } from "./connState";

export const BADGE_SIZE = 32;

const BLUE = "#3b82f6";
const GREY = "#9ca3af";
const GREEN = "#22c55e";
const ORANGE = "#f97316";
const RED = "#ef4444";

const CENTRE = BADGE_SIZE / 2;
const RING_RADIUS = 13;
const DISC_RADIUS = 10;

/**
 * The badge colour, or null when the badge should be removed. A connection
 * without a ping yet shows green; a ping that is not a number shows red.
 */
export function overlayColor(connState: ConnState | string, pingMs: unknown): string | null {
  if (connState === "idle") return null;
  if (connState === "dialing") return BLUE;
  if (connState === "disconnecting") return GREY;
  if (pingMs === null) return GREEN;
  if (typeof pingMs === "number") {
    if (pingMs < 80) return GREEN;
    if (pingMs < 200) return ORANGE;
  }
  return RED;
}

function fillDisc(context: CanvasRenderingContext2D, radius: number, style: string): void {
  context.beginPath();
  context.arc(CENTRE, CENTRE, radius, 0, 2 * Math.PI);
  context.fillStyle = style;
  context.fill();
}

/** The badge as 32×32 straight RGBA bytes, rows from the top. */
export function drawOverlayBadge(color: string): Uint8Array {
  const canvas = document.createElement("canvas");
  canvas.width = BADGE_SIZE;
  canvas.height = BADGE_SIZE;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2-D canvas");
  context.clearRect(0, 0, BADGE_SIZE, BADGE_SIZE);
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
  fillDisc(context, RING_RADIUS, "#ffffff");
  fillDisc(context, DISC_RADIUS, `rgb(${r}, ${g}, ${b})`);
  const pixels = context.getImageData(0, 0, BADGE_SIZE, BADGE_SIZE).data;
  return new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
}
