#!/usr/bin/env python3
"""The host started as a user starts it, with the sidecar coming up each of the ways the
supervisor knows: already listening, brought up by the task tool, or started directly beside the
host. Each run ends with the window closed the way a window manager closes it."""
import os
import re
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request

from driver import (Checks, alive, close_window, find_window, listening_ports, read, start_host,
                    stop, test_env, wait_until, screenshot_window)

HOST, SIM, ARTIFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(ARTIFACTS, exist_ok=True)
PORT = 47821
check = Checks()


def fake_task_tool(bin_dir, record, sim_log=None):
    """A task tool in front of the PATH: it writes down how it was called and, given a log,
    brings the simulator up in the background as the scheduled task would."""
    os.makedirs(bin_dir, exist_ok=True)
    tool = os.path.join(bin_dir, "systemctl")
    start = (f'setsid "{SIM}" >"{sim_log}" 2>&1 </dev/null &\n' if sim_log else "")
    with open(tool, "w") as f:
        f.write(f'#!/bin/sh\necho "$@" >>"{record}"\n{start}')
    os.chmod(tool, os.stat(tool).st_mode | stat.S_IXUSR)


def sim_pid(text):
    m = re.search(r"sidecar simulator starting, pid (\d+)", text)
    return int(m.group(1)) if m else None


def run_host(name, home, env, before_close=None):
    """Starts the host, waits for its window and for the sidecar, closes the window as a window
    manager would and answers the host's exit code and the moment of the close."""
    logs = os.path.join(ARTIFACTS, name)
    proc = start_host(HOST, env, logs)
    try:
        ids = find_window("Kestrova", 60)  # a loaded machine starts the engine slowly
        check(len(ids) == 1, f"{name}: the window is up")
        if not ids:
            return None, None, logs
        if before_close:
            before_close(ids[0], logs)
        closed_at = time.monotonic()
        close_window(ids[0])
        try:
            code = proc.wait(15)
        except subprocess.TimeoutExpired:
            code = None
        return code, closed_at, logs
    finally:
        stop(proc)


def sidecar_answers():
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/status", timeout=2):
            return True
    except OSError:
        return False


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    bin_dir = os.path.join(home, "tools")
    env = test_env(home, PATH=bin_dir + ":" + os.environ.get("PATH", ""))

    # 1. A simulator already listens: found by the first probe, no task, no direct start; told
    #    to ignore the shutdown request, it gets it at close and is left running.
    task_calls = os.path.join(home, "task-calls-1")
    fake_task_tool(bin_dir, task_calls)
    own_log = os.path.join(ARTIFACTS, "already-listening-sim.log")
    own = subprocess.Popen([SIM], env=dict(env, KSIM_IGNORE_SHUTDOWN="1"),
                           stdout=open(own_log, "wb"), stderr=subprocess.STDOUT)
    check(wait_until(sidecar_answers, 10), "already listening: the simulator is up before the host")

    def looked_at(wid, logs):
        # The page's readiness probe and key check reach it once the window is up.
        wait_until(lambda: "GET /hascertificate" in read(own_log), 20)
        screenshot_window(wid, os.path.join(ARTIFACTS, "already-listening.png"))

    code, _, logs = run_host("already-listening", home, env, looked_at)
    check(code == 0, f"already listening: the host ends with code 0 (got {code})")
    check("shutdown requested; ignored" in read(own_log), "already listening: it got the shutdown request")
    check(own.poll() is None and sidecar_answers(), "already listening: and runs on after the host")
    check(not os.path.exists(task_calls), "already listening: the task tool is not run")
    check("[sidecar]" not in read(logs + ".out"), "already listening: nothing is started beside the host")
    stop(own)

    # 2. The task tool brings the simulator up within its 4 s: no direct start; at close the
    #    simulator, told to ignore the request, keeps running: the host does not stop it.
    task_calls = os.path.join(home, "task-calls-2")
    task_sim_log = os.path.join(ARTIFACTS, "task-sim.log")
    fake_task_tool(bin_dir, task_calls, task_sim_log)
    code, _, logs = run_host("task-tool", home, dict(env, KSIM_IGNORE_SHUTDOWN="1"),
                             lambda wid, logs: wait_until(sidecar_answers, 10))
    check(code == 0, f"task tool: the host ends with code 0 (got {code})")
    check(read(task_calls).split() == ["start", "--no-block", "KestrovaVPN.service"],
          f"task tool: run once with the task's name ({read(task_calls)!r})")
    check("[sidecar]" not in read(logs + ".out"), "task tool: no direct start")
    task_pid = sim_pid(read(task_sim_log))
    check("shutdown requested; ignored" in read(task_sim_log),
          "task tool: the simulator gets the shutdown request")
    check(task_pid is not None and not wait_until(lambda: not alive(task_pid), 2),
          "task tool: the simulator keeps running after the host has gone")
    if task_pid and alive(task_pid):
        os.kill(task_pid, 9)
        wait_until(lambda: not alive(task_pid), 5)
    os.remove(os.path.join(bin_dir, "systemctl"))

    # 3. Direct start beside the host: its lines come out behind the host's prefixes; at close
    #    an obeying simulator ends by itself, an ignoring one is ended about 600 ms later.
    for name, extra, ends_itself in (("direct-start", {}, True),
                                     ("direct-start-ignoring", {"KSIM_IGNORE_SHUTDOWN": "1"}, False)):
        pids = []

        def when_ready(wid, logs):
            wait_until(lambda: "[sidecar] [ksim] listening" in read(logs + ".out"), 40)
            pids.append(sim_pid(read(logs + ".out")))
            # A request the simulator warns about, so its standard error has a line too.
            try:
                urllib.request.urlopen(urllib.request.Request(
                    f"http://127.0.0.1:{PORT}/node", data=b"{}", method="POST"), timeout=5)
            except OSError:
                pass
            wait_until(lambda: "[sidecar:err] " in read(logs + ".err"), 5)
            check(listening_ports() == {PORT},
                  f"{name}: with nothing set only the sidecar listens: no inspector or automation "
                  f"server ({sorted(listening_ports())})")
            screenshot_window(wid, os.path.join(ARTIFACTS, name + ".png"))

        code, closed_at, logs = run_host(name, home, dict(env, **extra), when_ready)
        out, err = read(logs + ".out"), read(logs + ".err")
        check(code == 0, f"{name}: the host ends with code 0 (got {code})")
        check(re.search(r"^\[sidecar\] \[ksim\] listening on 127\.0\.0\.1:47821$", out, re.M) is not None,
              f"{name}: the simulator's output on the host's standard output behind \"[sidecar] \"")
        check(re.search(r"^\[sidecar:err\] \[ksim\] warning: POST /node", err, re.M) is not None,
              f"{name}: its standard error on the host's behind \"[sidecar:err] \"")
        pid = pids[0] if pids else None
        ended = pid is not None and wait_until(lambda: not alive(pid), 5, 0.02)
        took = time.monotonic() - closed_at if closed_at else -1
        check(ended, f"{name}: the simulator has ended")
        if ends_itself:
            check("[sidecar] [ksim] shutdown requested" in out, f"{name}: it got the shutdown request")
        else:
            check("shutdown requested; ignored" in out, f"{name}: it got the request and ignored it")
            check(0.5 <= took <= 3.0, f"{name}: it is ended about 600 ms after the request ({took:.2f} s)")

check.finish()
