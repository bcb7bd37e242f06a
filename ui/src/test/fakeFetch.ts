// A fetch stand-in that answers only the routes a test declares. Any other
// call is recorded and fails the test in afterEach, even when the code under
// test swallows the rejection (as the readiness probe does).

import { onTestFinished, vi } from "vitest";

export interface SentRequest {
  method: string;
  url: string;
  init: RequestInit | undefined;
}

export type Answer = Response | "fail" | "hang";
type Responder = (request: SentRequest) => Answer | Promise<Answer>;

interface Route {
  method: string;
  url: string;
  respond: Responder;
}

export const SIDECAR = "http://127.0.0.1:47821";

export function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

export function textResponse(body: string | null, status = 200): Response {
  return new Response(body, { status });
}

export interface FakeFetch {
  /** Answers every later METHOD path request with `respond`, replacing an earlier route. */
  on(method: string, path: string, respond: Responder | Answer): void;
  calls: SentRequest[];
  callsTo(method: string, path: string): SentRequest[];
}

/** Call in a test or a beforeEach; the check for unexpected calls runs when that test finishes. */
export function installFakeFetch(): FakeFetch {
  const routes: Route[] = [];
  const calls: SentRequest[] = [];
  const unexpected: string[] = [];

  const fetchMock = vi.fn((input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const request: SentRequest = { method: init?.method ?? "GET", url: String(input), init };
    calls.push(request);
    const route = routes.find((r) => r.method === request.method && r.url === request.url);
    if (!route) {
      unexpected.push(`${request.method} ${request.url}`);
      return Promise.reject(new TypeError(`unexpected fetch ${request.method} ${request.url}`));
    }
    return Promise.resolve(route.respond(request)).then((answer) => {
      if (answer === "fail") throw new TypeError("Failed to fetch");
      if (answer === "hang") return new Promise<Response>(() => {});
      // A route may answer many times; each caller gets its own unread body.
      return answer.clone();
    });
  });
  vi.stubGlobal("fetch", fetchMock);

  onTestFinished(() => {
    if (unexpected.length > 0) throw new Error(`unexpected fetch calls: ${unexpected.join(", ")}`);
  });

  return {
    on(method, path, respond) {
      const url = SIDECAR + path;
      const index = routes.findIndex((r) => r.method === method && r.url === url);
      if (index >= 0) routes.splice(index, 1);
      const responder: Responder = typeof respond === "function" ? respond : () => respond;
      routes.push({ method, url, respond: responder });
    },
    calls,
    callsTo(method, path) {
      return calls.filter((c) => c.method === method && c.url === SIDECAR + path);
    },
  };
}
