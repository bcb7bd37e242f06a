import { cleanup } from "@testing-library/preact";
import { afterAll, afterEach, beforeEach, onTestFinished, vi } from "vitest";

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

// Preact runs effects after the next frame, with a 35 ms timer as the fallback that calls
// cancelAnimationFrame. A timer left by a file's last render must fire before the environment
// takes the frame functions away, or it throws outside any test and fails the run.
afterAll(async () => {
  vi.useRealTimers();
  await new Promise((resolve) => setTimeout(resolve, 50));
});
