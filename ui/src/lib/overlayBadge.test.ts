import { describe, expect, it } from "vitest";
import { overlayColor } from "./overlayBadge";

// The pixels are checked in a real browser (jsdom has no 2-D canvas).
describe("overlayColor", () => {
  it.each([
    ["idle", 50, null],
    ["idle", null, null],
    ["dialing", null, "#3b82f6"],
    ["dialing", 500, "#3b82f6"],
    ["disconnecting", 20, "#9ca3af"],
    ["connected", null, "#22c55e"],
    ["connected", 0, "#22c55e"],
    ["connected", 79, "#22c55e"],
    ["connected", 80, "#f97316"],
    ["connected", 199, "#f97316"],
    ["connected", 200, "#ef4444"],
    ["connected", undefined, "#ef4444"],
    ["connected", "50", "#ef4444"],
    ["connected", Number.NaN, "#ef4444"],
    ["something-else", 10, "#22c55e"],
  ])("%s with ping %s gives %s", (state, ping, color) => {
    expect(overlayColor(state, ping)).toBe(color);
  });
});
