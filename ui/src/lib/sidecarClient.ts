// One function per sidecar operation. Each call is exactly one fetch: no
// retries, no time-outs, no caching. Callers decide what a failure means.

import { buildDeviceTree, type Device, type DeviceTree } from "./deviceTree";

export const SIDECAR_BASE_URL = "http://127.0.0.1:47821";

export interface VpnStatus {
  O: number;
  P: number;
  N: string;
  deviceIp?: string;
  [extra: string]: unknown;
}

export interface NodeCommand {
  command: "dial" | "hangup";
  ip?: Device["ip"];
}

export const BAD_CREDENTIALS = "BAD_CREDENTIALS";
export const CLOUD_ERROR = "CLOUD_ERROR";

const JSON_HEADERS = { "Content-Type": "application/json" };

function url(path: string): string {
  return SIDECAR_BASE_URL + path;
}

function postNode(command: NodeCommand): Promise<Response> {
  return fetch(url("/node"), { method: "POST", headers: JSON_HEADERS, body: JSON.stringify(command) });
}

/**
 * The readiness probe: resolves on any HTTP answer, 404 and 500 included, since
 * any answer means something is listening; the body is never read.
 */
export async function probeSidecarStatus(): Promise<void> {
  await fetch(url("/status"), { method: "GET" });
}

export async function fetchVpnStatus(): Promise<VpnStatus> {
  const response = await fetch(url("/ping"), { method: "POST" });
  return (await response.json()) as VpnStatus;
}

/** An address the cloud sent as a number stays a number; a missing one leaves `ip` out. */
export async function dialDevice(ip: Device["ip"]): Promise<void> {
  await postNode({ command: "dial", ip });
}

export async function hangupDevice(): Promise<void> {
  await postNode({ command: "hangup", ip: "" });
}

export async function fullDisconnect(): Promise<void> {
  await fetch(url("/fulldisconnect"), { method: "POST" });
}

/** Never rejects: no answer, a body that is not JSON and a JSON null all give null. */
export async function fetchDevicePing(): Promise<number | null | undefined> {
  try {
    const response = await fetch(url("/device-ping"));
    const body = (await response.json()) as { ms?: number } | null;
    return body === null ? null : body.ms;
  } catch {
    return null;
  }
}

/** Resolves with the `certificate` member as sent; callers treat it as a flag. */
export async function fetchCertificateState(): Promise<unknown> {
  const response = await fetch(url("/hascertificate"));
  const body = (await response.json()) as { certificate?: unknown } | null;
  if (body === null) throw new TypeError("certificate state is null");
  return body.certificate;
}

export async function sendCredentials(email: string, password: string): Promise<void> {
  await fetch(url("/credentials"), {
    method: "POST",
    headers: JSON_HEADERS,
    body: JSON.stringify({ email, password }),
  });
}

export async function uploadCertificate(file: Blob): Promise<void> {
  const form = new FormData();
  form.append("filetoupload", file);
  await fetch(url("/uploadcertificate"), { method: "POST", body: form });
}

function hasErrorMember(value: unknown): boolean {
  return (
    typeof value === "object" &&
    value !== null &&
    (Object.prototype.hasOwnProperty.call(value, "error") || Object.prototype.hasOwnProperty.call(value, "Error"))
  );
}

export async function fetchDeviceTree(email: string, password: string): Promise<DeviceTree> {
  const body = new URLSearchParams([
    ["method", "getClient"],
    ["email", email],
    ["password", password],
    ["rememberMe", "true"],
  ]).toString();
  // The header is set by hand: handing fetch the URLSearchParams itself would add a charset parameter.
  const response = await fetch(url("/cloud/getClient"), {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body,
  });
  if (response.status === 401) throw new Error(BAD_CREDENTIALS);
  if (response.status < 200 || response.status > 299) throw new Error(CLOUD_ERROR);
  const answer: unknown = await response.json();
  if (!Array.isArray(answer)) throw new Error(hasErrorMember(answer) ? BAD_CREDENTIALS : CLOUD_ERROR);
  return buildDeviceTree(answer);
}
