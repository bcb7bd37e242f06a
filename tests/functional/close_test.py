#!/usr/bin/env python3
"""The window closed the way a window manager closes it, and what follows: the shutdown request
reaches whatever listens, a sidecar the host started ends, and the host itself ends soon after,
also when a stranger holds the sidecar's port without ever accepting, and when the host was
started without standard output and error; and a sidecar the host started, and had not yet
recorded when the window closed, lives on after the host."""
import os
import select
import socket
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from driver import Checks, alive, close_window, find_window, test_env, use_private_bus

use_private_bus()
HOST = sys.argv[1]
ADDRESS = ("127.0.0.1", 47821)
SHUTDOWN_REQUEST = (b"POST /shutdown HTTP/1.0\r\nContent-Length: 0\r\n"
                    b"Connection: close\r\n\r\n")
check = Checks()


def bound_socket():
    """A socket bound to the sidecar's address, once the last case's connections let go of it."""
    deadline = time.monotonic() + 10
    while True:
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind(ADDRESS)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


class RecordingListener:
    """Takes every connection on the sidecar's address and keeps what each one sent."""

    def __init__(self):
        self.server = bound_socket()
        self.server.listen(16)
        self.connections = []  # (bytes, seconds from accept to the peer's close)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            accepted, data = time.monotonic(), b""
            with conn:
                while chunk := conn.recv(512):
                    data += chunk
            self.connections.append((data, time.monotonic() - accepted))

    def close(self):
        # A plain close leaves the blocked accept, and so the listening socket, alive.
        self.server.shutdown(socket.SHUT_RDWR)
        self.server.close()


class FullBacklog:
    """Binds the sidecar's address and never accepts; once its queue is full, the kernel drops
    every further SYN."""

    def __init__(self):
        self.server = bound_socket()
        self.server.listen(0)
        self.clients = []
        for _ in range(16):
            client = socket.socket()
            client.setblocking(False)
            client.connect_ex(ADDRESS)
            self.clients.append(client)
            if not select.select([], [client], [], 0.2)[1]:
                return
        raise RuntimeError("the listen queue never filled")

    def close(self):
        for c in self.clients:
            c.close()
        self.server.close()


def listening():
    try:
        socket.create_connection(ADDRESS, 0.2).close()
        return True
    except OSError:
        return False


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def start(home, without_console=False, host=HOST):
    command = [host]
    if without_console:
        # As a desktop launcher or a service manager may start it.
        command = ["sh", "-c", 'exec "$0" >&- 2>&-', host]
    return subprocess.Popen(command, env=test_env(home), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def close_and_wait(proc):
    """Closes the window; answers the exit code and the seconds until the host ended."""
    ids = find_window("Kestrova")
    if not ids:
        proc.kill()
        proc.wait()
        return None, None
    began = time.monotonic()
    close_window(ids[0])
    try:
        code = proc.wait(15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None, time.monotonic() - began
    return code, time.monotonic() - began


def run(name, body):
    # The engine's helper processes may still be writing caches as they go down.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
        try:
            body(home)
        except Exception as e:  # a broken case must not hide the others
            check(False, f"{name}: {e!r}")


def with_recording_listener(home):
    listener = RecordingListener()
    try:
        proc = start(home)
        check(wait_until(lambda: listener.connections, 30), "the probe finds the listener")
        code, took = close_and_wait(proc)
        check(code == 0 and took < 3, f"the host ends after the close (code {code}, {took} s)")
        requests = [c for c in listener.connections if c[0]]
        check([r[0] for r in requests] == [SHUTDOWN_REQUEST],
              f"exactly the shutdown request reaches the listener ({requests})")
        check(bool(requests) and requests[0][1] >= 0.55,
              f"the connection stays open through the pause ({requests})")
    finally:
        listener.close()


def with_simulator_started_directly(home, without_console=False):
    what = "without standard streams" if without_console else "started directly"
    proc = start(home, without_console)
    check(wait_until(listening, 30), f"the simulator {what} comes up")
    code, took = close_and_wait(proc)
    limit = 2 if without_console else 3
    check(code == 0 and took is not None and took < limit,
          f"the host {what} ends after the close (code {code}, {took} s)")
    check(wait_until(lambda: not listening(), 3), f"the simulator {what} ends with it")


def with_stranger_on_the_port(home):
    stranger = FullBacklog()
    try:
        proc = start(home)
        time.sleep(1)  # the supervisor is busy with its probes now
        code, took = close_and_wait(proc)
        check(code == 0 and took is not None and took < 2,
              f"a stranger that never accepts holds nothing up (code {code}, {took} s)")
    finally:
        stranger.close()


def with_talker_that_never_listens(home):
    """A sidecar that writes a line to each stream every 200 ms and never listens: the window
    closes during the start wait, before the hand-over, so the host leaves it running; once the
    host has gone its writes go into pipes without a reader, and they must not end it."""
    folder = os.path.join(home, "bin")
    os.makedirs(folder)
    host = shutil.copy2(HOST, folder)
    pid_file = os.path.join(home, "talker.pid")
    talker = os.path.join(folder, "rer2-evuder-x86_64-unknown-linux-gnu")
    with open(talker, "w") as f:
        f.write(f'#!/bin/sh\necho $$ > "{pid_file}.new" && mv "{pid_file}.new" "{pid_file}"\n'
                "while :; do echo out; echo err >&2; sleep 0.2; done\n")
    os.chmod(talker, 0o755)
    proc = start(home, host=host)
    # The direct start follows the task wait: about 4 s after the window is up.
    check(wait_until(lambda: os.path.exists(pid_file), 40), "the talker is started directly")
    pid = int(open(pid_file).read()) if os.path.exists(pid_file) else None
    time.sleep(2)
    code, took = close_and_wait(proc)
    check(code == 0, f"the host ends during the start wait (code {code}, {took} s)")
    try:
        check(pid is not None and alive(pid) and not wait_until(lambda: not alive(pid), 3),
              "3 s after the host has gone, the talker still runs")
    finally:
        if pid is not None and alive(pid):
            os.kill(pid, 9)


# The cases whose listener is the test's come first: the simulator's closed connections keep its
# port from being bound again for a while.
run("stranger", with_stranger_on_the_port)
run("recording listener", with_recording_listener)
run("simulator", with_simulator_started_directly)
run("no console", lambda home: with_simulator_started_directly(home, without_console=True))
run("talker", with_talker_that_never_listens)
check.finish()
