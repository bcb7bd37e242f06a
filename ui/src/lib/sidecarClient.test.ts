import { beforeEach, describe, expect, it } from "vitest";
import { installFakeFetch, jsonResponse, textResponse, type FakeFetch } from "../test/fakeFetch";
import {
  SIDECAR_BASE_URL,
  dialDevice,
  fetchCertificateState,
  fetchDevicePing,
  fetchDeviceTree,
  fetchVpnStatus,
  fullDisconnect,
  hangupDevice,
  probeSidecarStatus,
  sendCredentials,
  uploadCertificate,
} from "./sidecarClient";

let fake: FakeFetch;
beforeEach(() => {
  fake = installFakeFetch();
});

const TRICKY_PASSWORD = "p&s=w+rd 1";

function onlyCall() {
  expect(fake.calls).toHaveLength(1);
  return fake.calls[0]!;
}

describe("requests as sent", () => {
  it("uses the fixed loopback address", () => {
    expect(SIDECAR_BASE_URL).toBe("http://127.0.0.1:47821");
  });

  it.each([
    ["fetchVpnStatus", () => fetchVpnStatus(), "POST", "/ping", undefined, undefined],
    ["fullDisconnect", () => fullDisconnect(), "POST", "/fulldisconnect", undefined, undefined],
    ["probeSidecarStatus", () => probeSidecarStatus(), "GET", "/status", undefined, undefined],
    [
      "dialDevice with a text address",
      () => dialDevice("10.1.2.3"),
      "POST",
      "/node",
      { "Content-Type": "application/json" },
      '{"command":"dial","ip":"10.1.2.3"}',
    ],
    [
      "dialDevice with a number address",
      () => dialDevice(1234),
      "POST",
      "/node",
      { "Content-Type": "application/json" },
      '{"command":"dial","ip":1234}',
    ],
    [
      "dialDevice without an address",
      () => dialDevice(undefined),
      "POST",
      "/node",
      { "Content-Type": "application/json" },
      '{"command":"dial"}',
    ],
    [
      "hangupDevice",
      () => hangupDevice(),
      "POST",
      "/node",
      { "Content-Type": "application/json" },
      '{"command":"hangup","ip":""}',
    ],
    [
      "sendCredentials",
      () => sendCredentials("józef@example.com", TRICKY_PASSWORD + ' "\\'),
      "POST",
      "/credentials",
      { "Content-Type": "application/json" },
      '{"email":"józef@example.com","password":"p&s=w+rd 1 \\"\\\\"}',
    ],
    [
      "fetchDeviceTree",
      () => fetchDeviceTree("user@example.com", TRICKY_PASSWORD),
      "POST",
      "/cloud/getClient",
      { "Content-Type": "application/x-www-form-urlencoded" },
      "method=getClient&email=user%40example.com&password=p%26s%3Dw%2Brd+1&rememberMe=true",
    ],
  ])("%s", async (_label, call, method, path, headers, body) => {
    fake.on(method, path, path === "/cloud/getClient" ? jsonResponse([]) : jsonResponse({}));
    await call();
    const { init } = onlyCall();
    expect(init).toEqual({ method, ...(headers ? { headers } : {}), ...(body !== undefined ? { body } : {}) });
  });

  it.each([
    ["fetchDevicePing", () => fetchDevicePing(), "/device-ping", { ms: 3 }],
    ["fetchCertificateState", () => fetchCertificateState(), "/hascertificate", { certificate: true }],
  ])("%s sends a plain GET", async (_label, call, path, answer) => {
    fake.on("GET", path, jsonResponse(answer));
    await call();
    expect(onlyCall()).toEqual({ method: "GET", url: SIDECAR_BASE_URL + path, init: undefined });
  });

  it("uploadCertificate sends the file as the one form field filetoupload", async () => {
    fake.on("POST", "/uploadcertificate", textResponse("", 500));
    const file = new File(["PK\u0003\u0004"], "key.zip", { type: "application/zip" });
    await expect(uploadCertificate(file)).resolves.toBeUndefined();
    const { init } = onlyCall();
    expect(init?.method).toBe("POST");
    expect(init?.headers).toBeUndefined();
    const form = init?.body as FormData;
    expect(form).toBeInstanceOf(FormData);
    expect([...form.keys()]).toEqual(["filetoupload"]);
    const sent = form.get("filetoupload") as File;
    expect([sent.name, sent.type, sent.size]).toEqual(["key.zip", "application/zip", 4]);
  });
});

describe("answers", () => {
  it("fetchVpnStatus resolves with a JSON body whatever the status, and rejects an empty body", async () => {
    fake.on("POST", "/ping", jsonResponse({ O: 1, P: 0, N: "{}", extra: true }, 500));
    await expect(fetchVpnStatus()).resolves.toEqual({ O: 1, P: 0, N: "{}", extra: true });
    fake.on("POST", "/ping", textResponse("", 200));
    await expect(fetchVpnStatus()).rejects.toThrow(SyntaxError);
    fake.on("POST", "/ping", "fail");
    await expect(fetchVpnStatus()).rejects.toThrow("Failed to fetch");
  });

  it.each([
    ["dialDevice", () => dialDevice("1.2.3.4"), "POST", "/node"],
    ["hangupDevice", () => hangupDevice(), "POST", "/node"],
    ["fullDisconnect", () => fullDisconnect(), "POST", "/fulldisconnect"],
    ["sendCredentials", () => sendCredentials("a", "b"), "POST", "/credentials"],
    ["probeSidecarStatus", () => probeSidecarStatus(), "GET", "/status"],
  ])("%s resolves on any answer and rejects only without one", async (_label, call, method, path) => {
    fake.on(method, path, textResponse("not json", 503));
    await expect(call()).resolves.toBeUndefined();
    fake.on(method, path, "fail");
    await expect(call()).rejects.toThrow(TypeError);
  });

  it.each([
    ["an object with ms", jsonResponse({ ms: 42 }, 500), 42],
    ["an object without ms", jsonResponse({ other: 1 }), undefined],
    ["JSON null", jsonResponse(null), null],
    ["text that is not JSON", textResponse("pong"), null],
    ["no answer", "fail" as const, null],
  ])("fetchDevicePing with %s resolves with %j", async (_label, answer, expected) => {
    fake.on("GET", "/device-ping", answer);
    const result = await fetchDevicePing();
    expect(result).toBe(expected);
  });

  it.each([
    ["true", jsonResponse({ certificate: true }), true],
    ["false under an error status", jsonResponse({ certificate: false }, 500), false],
    ["a missing member", jsonResponse({}), undefined],
  ])("fetchCertificateState passes on %s", async (_label, answer, expected) => {
    fake.on("GET", "/hascertificate", answer);
    await expect(fetchCertificateState()).resolves.toBe(expected);
  });

  it.each([
    ["JSON null", jsonResponse(null)],
    ["text that is not JSON", textResponse("yes")],
    ["no answer", "fail" as const],
  ])("fetchCertificateState rejects %s", async (_label, answer) => {
    fake.on("GET", "/hascertificate", answer);
    await expect(fetchCertificateState()).rejects.toThrow();
  });
});

describe("fetchDeviceTree classification", () => {
  it.each([
    ["401 with an array body", jsonResponse([[{ type: "box", name: "x" }]], 401), "BAD_CREDENTIALS"],
    ["401 with no body", textResponse(null, 401), "BAD_CREDENTIALS"],
    ["500 with an array body", jsonResponse([], 500), "CLOUD_ERROR"],
    ["302 with an array body", jsonResponse([], 302), "CLOUD_ERROR"],
    ["an object whose error is null", jsonResponse({ error: null }), "BAD_CREDENTIALS"],
    ["an object with Error", jsonResponse({ Error: "denied" }), "BAD_CREDENTIALS"],
    ["an object with neither member", jsonResponse({ message: "error" }), "CLOUD_ERROR"],
    ["JSON null", jsonResponse(null), "CLOUD_ERROR"],
    ["a number", jsonResponse(7), "CLOUD_ERROR"],
    ["a string", jsonResponse("error"), "CLOUD_ERROR"],
    ["a boolean", jsonResponse(false), "CLOUD_ERROR"],
  ])("%s rejects with %s", async (_label, answer, kind) => {
    fake.on("POST", "/cloud/getClient", answer);
    const error = await fetchDeviceTree("u", "p").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(kind);
  });

  it.each([
    ["204 with no body", textResponse(null, 204)],
    ["200 with text that is not JSON", textResponse("<html>")],
    ["a null element", jsonResponse([null])],
    ["a null item", jsonResponse([[null]])],
    ["a box with an object path", jsonResponse([[{ type: "box", path: {} }]])],
    ["no answer", "fail" as const],
  ])("%s rejects unclassified", async (_label, answer) => {
    fake.on("POST", "/cloud/getClient", answer);
    const error = await fetchDeviceTree("u", "p").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(["BAD_CREDENTIALS", "CLOUD_ERROR"]).not.toContain((error as Error).message);
  });

  it("resolves with the tree built from the lists", async () => {
    fake.on(
      "POST",
      "/cloud/getClient",
      jsonResponse([[{ type: "box", path: "R||G", name: "d", link: "h", ip: "1.2.3.4", status: "1" }], [], "x"]),
    );
    await expect(fetchDeviceTree("u", "p")).resolves.toEqual({
      deviceGroups: [
        {
          id: 0,
          name: "G",
          devices: [{ id: 0, name: "d", hash: "h", ip: "1.2.3.4", status: true, groupId: null }],
          groups: [],
        },
      ],
      devices: [],
    });
  });
});
