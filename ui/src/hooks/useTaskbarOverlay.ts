import type { ConnState, PingMs } from "../lib/connState";

// Placeholder until the taskbar badge lands; the root already calls it.
export function useTaskbarOverlay(_connState: ConnState, _pingMs: PingMs): void {}
