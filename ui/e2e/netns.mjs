// The simulator's port is fixed, so the browser tests run in a private
// network namespace where no real sidecar (or another test) can hold it, and
// in a private process namespace so nothing they started outlives them.
// Inside it the suites run one after the other, each with its own browser.
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const SUITES = ["./run.mjs", "./visual.mjs"].map((suite) => fileURLToPath(new URL(suite, import.meta.url)));

function run(command, args, env) {
  const result = spawnSync(command, args, { stdio: "inherit", env });
  if (result.error) {
    console.error(`cannot start ${command}: ${result.error.message}`);
    return 1;
  }
  return result.status ?? 1;
}

if (process.env.KESTROVA_E2E_NETNS === "1") {
  // Every suite runs even when an earlier one failed, so one run shows all failures.
  const statuses = SUITES.map((suite) => run(process.execPath, [suite], process.env));
  process.exit(statuses.every((status) => status === 0) ? 0 : 1);
} else {
  const self = fileURLToPath(import.meta.url);
  const namespaces = ["-rn", "--pid", "--fork", "--kill-child", "--mount-proc"];
  const status = run(
    "unshare",
    [...namespaces, "sh", "-c", 'ip link set lo up && exec "$0" "$1"', process.execPath, self],
    {
      ...process.env,
      KESTROVA_E2E_NETNS: "1",
    },
  );
  process.exit(status);
}
