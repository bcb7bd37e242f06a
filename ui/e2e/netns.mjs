// The simulator's port is fixed, so the browser test runs in a private
// network namespace where no real sidecar (or another test) can hold it, and
// in a private process namespace so nothing it started outlives it.
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const runner = fileURLToPath(new URL("./run.mjs", import.meta.url));

if (process.env.KESTROVA_E2E_NETNS === "1") {
  await import(runner);
} else {
  const result = spawnSync("unshare", ["-rn", "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c", 'ip link set lo up && exec node "$0"', runner], {
    stdio: "inherit",
    env: { ...process.env, KESTROVA_E2E_NETNS: "1" },
  });
  if (result.error) {
    console.error(`cannot enter a private network namespace: ${result.error.message}`);
    process.exit(1);
  }
  process.exit(result.status ?? 1);
}
