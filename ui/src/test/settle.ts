import { act } from "@testing-library/preact";
import { vi } from "vitest";

/**
 * Under fake timers: moves the clock on, then lets chained answers (a request
 * started by an effect of the first round) settle without moving it further.
 */
export async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  for (let round = 0; round < 4; round++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}
