export type ConnState = "idle" | "dialing" | "connected" | "disconnecting";
