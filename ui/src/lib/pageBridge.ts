// The page's side of the host bridge. The host injects the per-launch key
// into the top frame only and answers every message with exactly one
// envelope; a page opened in a plain browser has neither and gets a clear
// rejection instead of a hang.

export interface HostEventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type HostEventHandler<T = unknown> = (message: HostEventMessage<T>) => void;
export type UnlistenFn = () => Promise<void>;

interface BridgeConfig {
  readonly key: string;
  readonly windowLabel?: string;
}

type ReplyEnvelope = { ok: true; value: unknown } | { ok: false; error: unknown };

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __KESTROVA_BRIDGE__?: BridgeConfig;
    __KESTROVA_EMIT__?: (handlerId: number, message: HostEventMessage) => void;
    webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
  }
}

const BRIDGE_UNAVAILABLE = "host bridge unavailable";
const MALFORMED_REPLY = "malformed host reply";

const handlers = new Map<number, HostEventHandler>();
let nextHandlerId = 1;

window.__KESTROVA_EMIT__ = (handlerId, message) => {
  handlers.get(handlerId)?.(message);
};

function isEnvelope(reply: unknown): reply is ReplyEnvelope {
  return typeof reply === "object" && reply !== null && typeof (reply as { ok?: unknown }).ok === "boolean";
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Far deeper than any command's arguments, and well inside what the engine
// carries across; a reference cycle runs into it too.
const MAX_ARGUMENT_DEPTH = 64;

function checkPlainJson(value: unknown, where: string, depth: number): void {
  if (depth > MAX_ARGUMENT_DEPTH) throw `arguments nested deeper than ${MAX_ARGUMENT_DEPTH} levels at ${where}`;
  if (typeof value === "function" || typeof value === "symbol" || typeof value === "bigint") {
    throw `arguments hold a ${typeof value} at ${where}`;
  }
  if (typeof value !== "object" || value === null) return;
  const toJSON = (value as { toJSON?: unknown }).toJSON;
  if (typeof toJSON === "function") {
    checkPlainJson(toJSON.call(value), where, depth + 1);
    return;
  }
  for (const [key, member] of Object.entries(value)) {
    // JSON leaves an undefined member out, which is what a caller means by it.
    if (member !== undefined || Array.isArray(value)) checkPlainJson(member, `${where}.${key}`, depth + 1);
  }
}

/**
 * The engine silently drops what it cannot carry (functions, symbols, very
 * deep nesting), and the host then never sees the call, so the promise would
 * never settle. Posting a plain JSON copy, or refusing at once, keeps every
 * call answered.
 */
function plainArguments(args: Record<string, unknown>): Record<string, unknown> {
  checkPlainJson(args, "args", 0);
  let text: string | undefined;
  try {
    text = JSON.stringify(args);
  } catch (error) {
    throw `arguments are not JSON: ${messageOf(error)}`;
  }
  const plain: unknown = text === undefined ? undefined : JSON.parse(text);
  if (typeof plain !== "object" || plain === null || Array.isArray(plain)) throw "arguments must be a JSON object";
  return plain as Record<string, unknown>;
}

/** Resolves with the command's value; rejects with the command's error value itself (usually a string). */
export async function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__KESTROVA_BRIDGE__;
  const channel = window.webkit?.messageHandlers?.kestrova;
  if (!bridge || !channel) throw BRIDGE_UNAVAILABLE;
  const plain = plainArguments(args);

  let reply: unknown;
  try {
    reply = await channel.postMessage({ key: bridge.key, cmd, args: plain });
  } catch (error) {
    throw messageOf(error);
  }
  if (!isEnvelope(reply)) throw MALFORMED_REPLY;
  if (reply.ok) return reply.value as T;
  throw reply.error;
}

export async function stopListening(event: string, eventId: number): Promise<void> {
  await invokeCommand("plugin:event|unlisten", { event, eventId });
}

export async function listenHostEvent<T = unknown>(event: string, handler: HostEventHandler<T>): Promise<UnlistenFn> {
  const handlerId = nextHandlerId++;
  handlers.set(handlerId, handler as HostEventHandler);
  let eventId: number;
  try {
    eventId = await invokeCommand<number>("plugin:event|listen", { event, handler: handlerId });
  } catch (error) {
    handlers.delete(handlerId);
    throw error;
  }
  return async () => {
    handlers.delete(handlerId);
    await stopListening(event, eventId);
  };
}

export function pageWindow(): { label: string } {
  return { label: window.__KESTROVA_BRIDGE__?.windowLabel ?? "main" };
}

/**
 * Hands RGBA pixels to the host, which keeps them as an image resource and
 * answers its numeric id. The bytes travel as a plain array: JSON would turn a
 * typed array into an object.
 */
export async function createImage(rgba: Uint8Array, width: number, height: number): Promise<number> {
  const id = await invokeCommand<unknown>("plugin:image|new", { rgba: Array.from(rgba), width, height });
  if (typeof id !== "number" || !Number.isInteger(id)) throw MALFORMED_REPLY;
  return id;
}

/** Shows an image resource over the window's taskbar icon, or removes the overlay when there is none. */
export async function setTaskbarOverlay(target: { label: string }, imageId?: number): Promise<void> {
  const args: Record<string, unknown> = { label: target.label };
  if (imageId !== undefined) args.value = imageId;
  await invokeCommand("plugin:window|set_overlay_icon", args);
}
