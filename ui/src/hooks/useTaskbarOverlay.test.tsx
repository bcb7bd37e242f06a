import { render } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnState } from "../lib/connState";
import { useTaskbarOverlay } from "./useTaskbarOverlay";

const bridge = vi.hoisted(() => ({
  pageWindow: vi.fn(() => ({ label: "main" })),
  createImage: vi.fn(async (_rgba: Uint8Array, _w: number, _h: number) => 1),
  setTaskbarOverlay: vi.fn(async (_target: { label: string }, _image?: number) => {}),
}));
vi.mock("../lib/pageBridge", () => bridge);

// jsdom has no 2-D canvas: the drawing is replaced by a marker of the colour.
vi.mock("../lib/overlayBadge", async (original) => ({
  ...(await original<typeof import("../lib/overlayBadge")>()),
  drawOverlayBadge: vi.fn((color: string) => new TextEncoder().encode(color)),
}));

function Probe({ connState, pingMs }: { connState: ConnState; pingMs: number | null }) {
  useTaskbarOverlay(connState, pingMs);
  return null;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function overlays(): Array<string | undefined> {
  return bridge.setTaskbarOverlay.mock.calls.map(([, image]) => (image === undefined ? undefined : images[image - 1]));
}

let images: string[] = [];

beforeEach(() => {
  images = [];
  for (const fn of Object.values(bridge)) fn.mockClear();
  bridge.createImage.mockImplementation(async (rgba: Uint8Array) => images.push(new TextDecoder().decode(rgba)));
});

describe("useTaskbarOverlay", () => {
  it("removes the overlay at start, then follows state and ping", async () => {
    const { rerender } = render(<Probe connState="idle" pingMs={null} />);
    await flush();
    expect(bridge.setTaskbarOverlay).toHaveBeenCalledExactlyOnceWith({ label: "main" });
    expect(bridge.createImage).not.toHaveBeenCalled();

    for (const [state, ping] of [
      ["dialing", null],
      ["connected", null],
      ["connected", 120],
      ["connected", 120], // the same value again: nothing
      ["connected", 250],
      ["disconnecting", 250],
      ["idle", null],
    ] as const) {
      rerender(<Probe connState={state} pingMs={ping} />);
      await flush();
    }
    expect(overlays()).toEqual([undefined, "#3b82f6", "#22c55e", "#f97316", "#ef4444", "#9ca3af", undefined]);
    expect(bridge.createImage.mock.calls.every(([, w, h]) => w === 32 && h === 32)).toBe(true);
    expect(bridge.setTaskbarOverlay.mock.calls.every(([target]) => target.label === "main")).toBe(true);
  });

  it("drops a run whose image arrives after the state moved on", async () => {
    let release!: () => void;
    bridge.createImage.mockImplementationOnce(
      (rgba: Uint8Array) =>
        new Promise((resolve) => {
          release = () => resolve(images.push(new TextDecoder().decode(rgba)));
        }),
    );
    const { rerender } = render(<Probe connState="dialing" pingMs={null} />);
    await flush();
    rerender(<Probe connState="connected" pingMs={30} />);
    await flush();
    release();
    await flush();
    expect(images).toEqual(["#22c55e", "#3b82f6"]);
    expect(overlays()).toEqual(["#22c55e"]);
  });

  it("swallows every failure and tries again on the next change", async () => {
    const log = vi.spyOn(console, "error");
    bridge.setTaskbarOverlay.mockRejectedValueOnce("Command plugin:window|set_overlay_icon not allowed by ACL");
    bridge.createImage.mockRejectedValueOnce("image refused");
    const { rerender } = render(<Probe connState="idle" pingMs={null} />);
    await flush();
    rerender(<Probe connState="dialing" pingMs={null} />);
    await flush();
    rerender(<Probe connState="connected" pingMs={10} />);
    await flush();
    expect(overlays()).toEqual([undefined, "#22c55e"]);
    expect(log).not.toHaveBeenCalled();
  });

  it("gives up quietly when the page has no window", async () => {
    bridge.pageWindow.mockImplementationOnce(() => {
      throw new Error("no window");
    });
    render(<Probe connState="dialing" pingMs={null} />);
    await flush();
    expect(bridge.createImage).not.toHaveBeenCalled();
    expect(bridge.setTaskbarOverlay).not.toHaveBeenCalled();
  });
});
