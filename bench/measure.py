#!/usr/bin/env python3
"""Measures the host against the floor program in one interleaved run.

Every launch gets its own network namespace (with only loopback, and the sidecar simulator
already listening in it), its own /tmp, X server and session bus, so launches never meet
each other or anything else on the machine. Each round launches every variant once, in an
order that rotates from round to round; the figures are medians over the rounds, printed with
their min and max and as ratios against the floor in the same run.

  measure.py run  --host H --floor F --xprobe X --sidecar S [--rounds N] ...
  measure.py launch|calls VARIANT-JSON     (inside the namespace; used by `run`)
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# The whole-program tests' WebDriver start-up and client: the benchmark drives the same driver
# the same way, and the module needs nothing else of the tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "functional"))
import webdriver_client  # noqa: E402

GROUND = "#07080d"  # the boot screen's ground colour: the first paint of the page
SIDECAR_PORT = 47821
CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")

# ---------------------------------------------------------------- process tree sampling


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def stat_fields(pid):
    text = read(f"/proc/{pid}/stat")
    if not text:
        return None
    # The command name may hold spaces and parentheses; the fields start after the last ')'.
    return text[text.rindex(")") + 2:].split()


def tree(root):
    """The root and all its descendants that are alive now."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = stat_fields(name)
            if fields:
                children.setdefault(int(fields[1]), []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        if read(f"/proc/{pid}/stat") is None:
            continue
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def cpu_seconds(pids):
    """User + system time of the tree, reaped children included, so that no helper that has
    already ended is lost."""
    total = 0
    for pid in pids:
        f = stat_fields(pid)
        if f:
            total += sum(int(x) for x in f[11:15])
    return total / CLK_TCK


def voluntary_switches(pids):
    """Per thread: {(pid, tid): (name, count)}."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            text = read(f"/proc/{pid}/task/{tid}/status")
            if not text:
                continue
            name = re.search(r"^Name:\s*(.*)$", text, re.M).group(1)
            count = int(re.search(r"^voluntary_ctxt_switches:\s*(\d+)", text, re.M).group(1))
            out[(pid, int(tid))] = (name, count)
    return out


def memory(pid):
    """(PSS, USS) in KiB of one process."""
    text = read(f"/proc/{pid}/smaps_rollup")
    if not text:
        return 0, 0
    value = lambda key: int((re.search(rf"^{key}:\s*(\d+)", text, re.M) or [0, 0])[1])
    return value("Pss"), value("Private_Clean") + value("Private_Dirty")


def thread_count(pid):
    text = read(f"/proc/{pid}/status") or ""
    m = re.search(r"^Threads:\s*(\d+)", text, re.M)
    return int(m.group(1)) if m else 0


# ---------------------------------------------------------------- one launch, inside a namespace


class Stage:
    """X server, sidecar and a private home for one launch; torn down on exit."""

    def __init__(self, sidecar=None):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # A /tmp of our own: X display numbers, lock files and sockets are never shared with
        # anything else on the machine.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "bench-tmp", "/tmp"],
                       check=True)
        self.home = tempfile.mkdtemp(prefix="kestrova-bench-")
        self.procs = []
        read_end, write_end = os.pipe()
        self.x_log = open(f"{self.home}/xvfb.log", "w+")
        self.x = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                  pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                  stderr=self.x_log)
        os.close(write_end)
        self.procs.append(self.x)
        # The server may write its number in more than one piece, and a pipe closed before the
        # last one ends it; so the line is read whole and the pipe kept open until the end.
        self.display_pipe, text = read_end, b""
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 20)
            piece = os.read(read_end, 32) if ready else b""
            if not piece:
                raise RuntimeError("the X server did not start")
            text += piece
        self.display = ":" + text.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                        XDG_DATA_HOME=f"{self.home}/data", XDG_CACHE_HOME=f"{self.home}/cache",
                        XDG_CONFIG_HOME=f"{self.home}/config",
                        XDG_RUNTIME_DIR=f"{self.home}/run", NO_AT_BRIDGE="1")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "WEBKIT_DISABLE_DMABUF_RENDERER",
                    "WEBKIT_DISABLE_COMPOSITING_MODE", "KESTROVA_RENDERING"):
            self.env.pop(key, None)
        if sidecar:
            self.procs.append(subprocess.Popen([sidecar], env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 20
        while sidecar:
            try:
                socket.create_connection(("127.0.0.1", SIDECAR_PORT), 0.5).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the sidecar simulator did not start")
                time.sleep(0.05)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        os.close(self.display_pipe)
        shutil.rmtree(self.home, ignore_errors=True)


def end_tree(pids, grace=5.0):
    for pid in pids[:1]:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and any(read(f"/proc/{p}/stat") for p in pids):
        time.sleep(0.05)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def sleep_until(t_ns):
    delay = (t_ns - time.monotonic_ns()) / 1e9
    if delay > 0:
        time.sleep(delay)


def launch(variant, opts):
    stage = Stage(opts["sidecar"])
    try:
        env = dict(stage.env, **variant.get("env", {}))
        errors = open(f"{stage.home}/stderr", "w+")
        # The probe reports on a pipe of its own: the bus and the program write to stdout too.
        facts_read, facts_write = os.pipe()
        probe = subprocess.Popen(["dbus-run-session", "--", opts["xprobe"], GROUND,
                                  str(facts_write), "--", variant["binary"]], env=env,
                                 stdout=errors, stderr=errors, pass_fds=[facts_write])
        os.close(facts_write)
        facts = {}
        for line in os.fdopen(facts_read):
            key, _, value = line.strip().partition(" ")
            facts[key] = int(value) if value.lstrip("-").isdigit() else value
            if key in ("paint", "paint-timeout"):
                break
        if "paint" not in facts:
            errors.seek(0)
            stage.x_log.seek(0)
            raise RuntimeError(f"{variant['name']}: no paint seen ({facts}):\n{errors.read()[-2000:]}"
                               f"\nX server ({stage.display}, running: {stage.x.poll() is None}):"
                               f"\n{stage.x_log.read()[-2000:]}")
        pid, paint_at = facts["pid"], facts["start"] + facts["paint"]
        result = {"map_s": facts["map"] / 1e9, "paint_s": facts["paint"] / 1e9}

        sleep_until(paint_at + int(opts["settle"] * 1e9))
        pids = tree(pid)
        result["cpu_to_paint5_s"] = cpu_seconds(pids)
        cpu0, sw0, t0 = result["cpu_to_paint5_s"], voluntary_switches(pids), time.monotonic()

        sleep_until(paint_at + int(opts["memory_at"] * 1e9))
        pids = tree(pid)
        mem = [memory(p) for p in pids]
        result["tree_pss_mib"] = sum(m[0] for m in mem) / 1024
        result["tree_uss_mib"] = sum(m[1] for m in mem) / 1024
        result["host_uss_mib"] = mem[0][1] / 1024
        result["uss_by_process"] = {
            f"{(read(f'/proc/{p}/comm') or '?').strip()}[{p}]": m[1] / 1024
            for p, m in zip(pids, mem)}
        result["host_threads"] = thread_count(pid)
        result["tree_threads"] = sum(thread_count(p) for p in pids)
        result["processes"] = len(pids)
        result["shared_memory_path"] = any(
            "WEBKIT_DISABLE_DMABUF_RENDERER=1" in (read(f"/proc/{p}/environ") or "").split("\0")
            for p in pids[1:])

        sleep_until(paint_at + int((opts["settle"] + opts["idle"]) * 1e9))
        pids = tree(pid)
        elapsed = time.monotonic() - t0
        sw1 = voluntary_switches(pids)
        result["idle_cpu_pct"] = 100 * (cpu_seconds(pids) - cpu0) / elapsed
        woke = {k: v[1] - sw0.get(k, (v[0], 0))[1] for k, v in sw1.items()}
        result["idle_wakeups_per_s"] = sum(woke.values()) / elapsed
        result["host_wakeups_per_s"] = sum(n for k, n in woke.items() if k[0] == pid) / elapsed
        # Which of the host's own threads woke while idle, for the report.
        result["host_waking_threads"] = sorted(
            {f"{sw1[k][0]}:{n}" for k, n in woke.items() if k[0] == pid and n > 0})
        end_tree(pids)
        probe.wait(10)
        return result
    finally:
        stage.close()


CALLS_SCRIPT = """
const [cmd, args, count, block, done] = arguments;
const b = window.__KESTROVA_BRIDGE__;
const channel = window.webkit.messageHandlers.kestrova;
(async () => {
  for (let i = 0; i < 100; i++) await channel.postMessage({key: b.key, cmd, args});
  const perCall = [];
  for (let i = 0; i < count; i += block) {
    const t = performance.now();
    for (let j = 0; j < block; j++) await channel.postMessage({key: b.key, cmd, args});
    perCall.push((performance.now() - t) / block);
  }
  done(perCall);
})().catch(e => done(String(e)));
"""

# A command of ours that the host answers without touching anything outside (the argument is
# no Base64), and a framework command that finds nothing to remove.
HOST_CALL = ("decrypt_secret", {"ciphertext": "!"})
FRAMEWORK_CALL = ("plugin:event|unlisten", {"event": "bench", "eventId": 0})


class Driven:
    """The program started by WebKitWebDriver on the stage's display and bus."""

    def __init__(self, stage, variant):
        env = dict(stage.env, **variant.get("env", {}))
        self.driver, self.port = webdriver_client.start(
            env, prefix=["dbus-run-session", "--"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self.session = webdriver_client.new_session(self.port, variant["binary"], timeout=180)
        self.call("POST", "/timeouts", {"script": 170000})

    def call(self, method, path, body=None, timeout=180):
        return webdriver_client.call(self.port, method, f"/session/{self.session}{path}", body,
                                     timeout)

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def wait_for(self, source, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.script(source):
            if time.monotonic() > deadline:
                raise RuntimeError(what)
            time.sleep(0.1)

    def close(self):
        try:
            self.call("DELETE", "", timeout=20)
        except Exception:
            pass
        if self.driver.poll() is None:
            os.killpg(self.driver.pid, signal.SIGTERM)
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.driver.pid, signal.SIGKILL)


PAGE_UP = "return document.readyState === 'complete' && !!window.__KESTROVA_BRIDGE__ " \
          "&& !document.getElementById('boot-screen')"


def calls(variant, opts):
    stage = Stage(opts["sidecar"])
    driven = None
    try:
        driven = Driven(stage, variant)
        driven.wait_for(PAGE_UP, f"{variant['name']}: the page did not come up")
        time.sleep(1)
        result = {}
        for key, (cmd, args) in (("host_call_us", HOST_CALL), ("framework_call_us", FRAMEWORK_CALL)):
            per_call = driven.call("POST", "/execute/async",
                                   {"script": CALLS_SCRIPT, "args": [cmd, args, opts["calls"], 50]})
            if not isinstance(per_call, list):
                raise RuntimeError(f"{variant['name']}: {cmd}: {per_call}")
            result[key] = statistics.median(per_call) * 1000
        return result
    finally:
        if driven:
            driven.close()
        stage.close()


def capture(stage, out, settle=True):
    """The program's window as the X server shows it; with `settle`, once two looks half a
    second apart agree, so that a path that presents late is not caught mid-way."""
    if settle:
        previous = None
        for _ in range(16):
            capture(stage, out, settle=False)
            with open(out, "rb") as f:
                shot = f.read()
            if shot == previous:
                return
            previous = shot
            time.sleep(0.5)
        return
    tree_text = subprocess.run(["xwininfo", "-root", "-children"], env=stage.env,
                               capture_output=True, text=True, check=True).stdout
    for wid in re.findall(r"^\s+(0x[0-9a-f]+) ", tree_text, re.M):
        info = subprocess.run(["xwininfo", "-id", wid], env=stage.env, capture_output=True,
                              text=True).stdout
        if "IsViewable" in info and "Width: 480" in info:
            subprocess.run(["import", "-window", wid, out], env=stage.env, check=True)
            return
    raise RuntimeError("no program window to capture")


def screens(variant, opts):
    """Every screen reachable from the navigation, plus the boot screen (no sidecar there)."""
    shots = []
    stage = Stage()
    driven = None
    try:
        driven = Driven(stage, variant)
        driven.wait_for("return !!document.getElementById('boot-screen')", "no boot screen")
        time.sleep(1.5)
        shots.append(f"{opts['dir']}/{variant['name']}-boot.png")
        capture(stage, shots[-1], settle=False)  # the spinner never holds still
    finally:
        if driven:
            driven.close()
        stage.close()
    stage = Stage(opts["sidecar"])
    driven = None
    try:
        driven = Driven(stage, variant)
        driven.wait_for(PAGE_UP, f"{variant['name']}: the page did not come up")
        time.sleep(1.5)
        shots.append(f"{opts['dir']}/{variant['name']}-shell.png")
        capture(stage, shots[-1])
        count = driven.script("return document.querySelectorAll('.nav-item').length") or 0
        for i in range(count):
            driven.script("document.querySelectorAll('.nav-item')[arguments[0]].click()", i)
            time.sleep(1.5)
            shots.append(f"{opts['dir']}/{variant['name']}-tab{i + 1}.png")
            capture(stage, shots[-1])
        return {"shots": shots}
    finally:
        if driven:
            driven.close()
        stage.close()


# ---------------------------------------------------------------- the run, outside


def in_namespace(mode, variant, opts, attempts=3):
    """One launch in a fresh namespace. A launch that fails for a reason of the shared machine
    (an X server or bus that did not come up) is said so and tried again."""
    payload = json.dumps({"variant": variant, "opts": opts})
    for attempt in range(attempts):
        done = subprocess.run(["unshare", "-rnm", sys.executable, os.path.abspath(__file__), mode,
                               payload], capture_output=True, text=True, timeout=600)
        if done.returncode == 0:
            return json.loads(done.stdout.strip().splitlines()[-1])
        print(f"{variant['name']} {mode} failed (attempt {attempt + 1}):\n{done.stderr[-3000:]}",
              file=sys.stderr, flush=True)
    raise RuntimeError(f"{variant['name']} {mode} failed {attempts} times")


def stripped_size(binary):
    with tempfile.NamedTemporaryFile() as tmp:
        subprocess.run(["strip", "-o", tmp.name, binary], check=True)
        return os.path.getsize(tmp.name)


def sizes(args):
    lines = subprocess.run([args.pack, args.dist, "--sizes"], capture_output=True, text=True,
                           check=True).stdout.split()
    files = {lines[i]: int(lines[i + 2]) for i in range(0, len(lines), 3)}
    return {
        "host_stripped_kb": stripped_size(args.host) / 1000,
        "floor_stripped_kb": stripped_size(args.floor) / 1000,
        "assets_brotli_kb": sum(files.values()) / 1000,
        "script_brotli_kib": sum(v for k, v in files.items() if k.endswith(".js")) / 1024,
        "icon_brotli_kb": sum(v for k, v in files.items() if k.endswith(".png")) / 1000,
        "files": files,
    }


METRICS = [
    ("map_s", "exec -> window mapped", "s", 3),
    ("paint_s", "(a) exec -> first paint", "s", 3),
    ("tree_pss_mib", "(b) tree PSS", "MiB", 1),
    ("tree_uss_mib", "(b) tree USS", "MiB", 1),
    ("host_uss_mib", "(b) host USS", "MiB", 2),
    ("processes", "    processes in tree", "", 0),
    ("tree_threads", "    threads in tree", "", 0),
    ("host_threads", "    host threads", "", 0),
    ("idle_cpu_pct", "(c) idle CPU", "%", 3),
    ("idle_wakeups_per_s", "(c) idle voluntary switches", "/s", 1),
    ("host_wakeups_per_s", "(c) host voluntary switches", "/s", 2),
    ("cpu_to_paint5_s", "(c) CPU exec -> paint+5 s", "s", 2),
    ("host_call_us", "(d) host command call", "us", 0),
    ("framework_call_us", "(d) framework command call", "us", 0),
]


def variants(args):
    shm = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
    return [
        {"name": "floor", "binary": args.floor, "baseline": True},
        {"name": "floor-shm", "binary": args.floor, "env": shm, "same_as": None},
        {"name": "kestrova-shm", "binary": args.host,
         "env": {"KESTROVA_RENDERING": "shared-memory"}, "same_as": "floor-shm"},
        {"name": "kestrova-dmabuf", "binary": args.host,
         "env": {"KESTROVA_RENDERING": "default"}, "same_as": "floor"},
    ]


def report(results, vs, out):
    def line(text=""):
        print(text, file=out)

    names = [v["name"] for v in vs]
    same = {v["name"]: v.get("same_as") for v in vs}
    med = {n: {} for n in names}
    line(f"{'':34}" + "".join(f"{n:>24}" for n in names))
    for key, label, unit, digits in METRICS:
        cells = []
        for n in names:
            values = [r[key] for r in results[n] if key in r]
            if not values:
                cells.append(f"{'-':>24}")
                continue
            m = statistics.median(values)
            med[n][key] = m
            cells.append(f"{m:>10.{digits}f} [{min(values):.{digits}f}-{max(values):.{digits}f}]"
                         .rjust(24))
        line(f"{label + (' (' + unit + ')' if unit else ''):34}" + "".join(cells))
    line()
    line("ratios of medians: against the floor's default path / against the floor on the same path")
    for key, label, unit, digits in METRICS:
        base = med["floor"].get(key)
        cells = []
        for n in names:
            m = med[n].get(key)
            if m is None or not base:
                cells.append(f"{'-':>24}")
                continue
            text = f"{m / base:.2f}x"
            peer = same.get(n)
            if peer and med[peer].get(key):
                text += f" / {m / med[peer][key]:.2f}x"
            cells.append(text.rjust(24))
        line(f"{label:34}" + "".join(cells))
    return med


def run(args):
    opts = {"sidecar": args.sidecar, "xprobe": args.xprobe, "settle": args.settle,
            "memory_at": args.memory_at, "idle": args.idle, "calls": args.calls}
    vs = variants(args)
    results = {v["name"]: [] for v in vs}
    waking = {v["name"]: {} for v in vs}
    auto = in_namespace("launch", {"name": "kestrova", "binary": args.host},
                        dict(opts, settle=1, memory_at=1, idle=0.5))
    auto_path = "shared memory" if auto["shared_memory_path"] else "the engine's default"
    if args.skip_calls and args.calls_only:
        raise SystemExit("--skip-calls and --calls-only leave nothing to measure")
    print(f"left to itself, the host takes {auto_path} on this machine", file=sys.stderr)
    total = args.warmups + args.rounds
    for r in range(total):
        order = vs[r % len(vs):] + vs[:r % len(vs)]
        for v in order:
            started = time.monotonic()
            sample = {} if args.calls_only else in_namespace("launch", v, opts)
            if not args.skip_calls:
                sample.update(in_namespace("calls", v, opts))
            tag = "warm-up" if r < args.warmups else f"round {r - args.warmups + 1}/{args.rounds}"
            print(f"{tag:>12} {v['name']:>16}: paint {sample.get('paint_s', 0):.3f} s, "
                  f"tree USS {sample.get('tree_uss_mib', 0):.1f} MiB, "
                  f"host call {sample.get('host_call_us', 0):.0f} us "
                  f"({time.monotonic() - started:.0f} s)", file=sys.stderr, flush=True)
            if r >= args.warmups:
                results[v["name"]].append(sample)
                for t in sample.pop("host_waking_threads", []):
                    name, _, n = t.rpartition(":")
                    waking[v["name"]].setdefault(name, []).append(int(n))

    print(f"{args.rounds} rounds after {args.warmups} warm-up round(s); median [min-max]")
    print(f"left to itself (no {'KESTROVA_RENDERING'}), the host takes {auto_path} here")
    med = report(results, vs, sys.stdout)
    print()
    for n in [v["name"] for v in vs]:
        threads = ", ".join(f"{k} ({sum(v)} in {len(v)} rounds)" for k, v in
                            sorted(waking[n].items()))
        print(f"threads of the host process that woke while idle ({n}): {threads or 'none'}")
    s = sizes(args)
    print()
    print(f"(e) stripped host {s['host_stripped_kb']:.1f} KB + embedded assets "
          f"{s['assets_brotli_kb']:.1f} KB brotli = "
          f"{s['host_stripped_kb'] + s['assets_brotli_kb']:.1f} KB "
          f"(icon {s['icon_brotli_kb']:.1f} KB); page script {s['script_brotli_kib']:.2f} KiB "
          f"brotli; stripped floor {s['floor_stripped_kb']:.1f} KB")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "medians": med, "sizes": s}, f, indent=1)


def compare_screens(args):
    """Both rendering paths of the host, screen by screen, and how many pixels differ."""
    os.makedirs(args.dir, exist_ok=True)
    opts = {"sidecar": args.sidecar, "dir": os.path.abspath(args.dir)}
    by_path = {}
    for v in variants(args):
        if v["name"] in ("kestrova-shm", "kestrova-dmabuf"):
            by_path[v["name"]] = in_namespace("screens", v, opts)["shots"]
    for a, b in zip(by_path["kestrova-shm"], by_path["kestrova-dmabuf"]):
        done = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", a, b,
                               a.replace("kestrova-shm", "diff")], capture_output=True, text=True)
        print(f"{os.path.basename(a)} vs {os.path.basename(b)}: {done.stderr.strip()} pixels differ")


def main():
    if len(sys.argv) == 3 and sys.argv[1] in ("launch", "calls", "screens"):
        payload = json.loads(sys.argv[2])
        fn = {"launch": launch, "calls": calls, "screens": screens}[sys.argv[1]]
        print(json.dumps(fn(payload["variant"], payload["opts"])))
        return
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["run", "screens"])
    for name in ("host", "floor", "xprobe", "sidecar", "pack", "dist"):
        p.add_argument(f"--{name}", required=True)
    p.add_argument("--rounds", type=int, default=10)
    p.add_argument("--warmups", type=int, default=1)
    p.add_argument("--settle", type=float, default=5.0, help="s after paint: CPU to paint, idle starts")
    p.add_argument("--memory-at", type=float, default=30.0, help="s after paint: memory sample")
    p.add_argument("--idle", type=float, default=30.0, help="s of idle measured after settling")
    p.add_argument("--calls", type=int, default=1000)
    p.add_argument("--skip-calls", action="store_true", help="no page calls (d)")
    p.add_argument("--calls-only", action="store_true", help="only the page calls (d)")
    p.add_argument("--json", help="also write every sample here")
    p.add_argument("--dir", default="build/bench/screens", help="where `screens` puts its PNGs")
    args = p.parse_args()
    (run if args.command == "run" else compare_screens)(args)


if __name__ == "__main__":
    main()
