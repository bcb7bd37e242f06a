import { cleanup } from "@testing-library/preact";
import { afterEach, beforeEach, onTestFinished, vi } from "vitest";

// No test may reach a real network: a test that sends a request without
// installing the fake fetch fails.
beforeEach(() => {
  const stray: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn((input: RequestInfo | URL) => {
      stray.push(String(input));
      return Promise.reject(new TypeError("fetch is not faked in this test"));
    }),
  );
  onTestFinished(() => {
    if (stray.length > 0) throw new Error(`fetch called without a fake: ${stray.join(", ")}`);
  });
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});
