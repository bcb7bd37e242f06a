// Stand-in for the page bridge module (used through vi.mock). Only the
// commands a test allows are answered; anything else is recorded, rejected,
// and fails the test when it finishes.

import { onTestFinished, vi } from "vitest";
import type { HostEventHandler, UnlistenFn } from "../lib/pageBridge";

type CommandAnswer = { ok: true; value?: unknown } | { ok: false; error: unknown };

interface Listener {
  event: string;
  handler: HostEventHandler;
  unlisten: ReturnType<typeof vi.fn<UnlistenFn>>;
}

class FakeBridge {
  commands = new Map<string, CommandAnswer>();
  unexpected: string[] = [];
  listeners: Listener[] = [];
  /** When set, the next listen waits for this promise before answering. */
  listenGate: Promise<void> | null = null;
  listenFails = false;

  readonly invokeCommand = vi.fn(async (cmd: string, _args?: Record<string, unknown>): Promise<unknown> => {
    const answer = this.commands.get(cmd);
    if (!answer) {
      this.unexpected.push(cmd);
      throw `unexpected command ${cmd}`;
    }
    if (answer.ok) return answer.value;
    throw answer.error;
  });

  readonly listenHostEvent = vi.fn(async (event: string, handler: HostEventHandler): Promise<UnlistenFn> => {
    if (event !== "sidecar-ready") {
      this.unexpected.push(`listen ${event}`);
      throw `unexpected listen ${event}`;
    }
    if (this.listenGate) await this.listenGate;
    if (this.listenFails) throw "listen refused";
    const listener: Listener = { event, handler, unlisten: vi.fn<UnlistenFn>(async () => {}) };
    this.listeners.push(listener);
    return listener.unlisten;
  });

  readonly stopListening = vi.fn(async () => {
    this.unexpected.push("stopListening");
  });

  readonly pageWindow = vi.fn(() => ({ label: "main" }));

  reset(): void {
    this.commands.clear();
    this.unexpected = [];
    this.listeners = [];
    this.listenGate = null;
    this.listenFails = false;
    this.invokeCommand.mockClear();
    this.listenHostEvent.mockClear();
    onTestFinished(() => {
      if (this.unexpected.length > 0) throw new Error(`unexpected bridge calls: ${this.unexpected.join(", ")}`);
    });
  }

  allow(cmd: string, answer: CommandAnswer = { ok: true, value: null }): void {
    this.commands.set(cmd, answer);
  }

  emit(event: string): void {
    for (const listener of this.listeners) {
      if (listener.event === event) listener.handler({ event, id: 1, payload: null });
    }
  }
}

export const fakeBridge = new FakeBridge();

export const fakeBridgeModule = {
  invokeCommand: fakeBridge.invokeCommand,
  listenHostEvent: fakeBridge.listenHostEvent,
  stopListening: fakeBridge.stopListening,
  pageWindow: fakeBridge.pageWindow,
};
