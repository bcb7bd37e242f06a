"""Starting WebKitWebDriver and talking to it: the part that the whole-program tests (driver.py)
and the benchmark (bench/measure.py) share. Standard library only, so the benchmark can load it
from here without anything of the tests coming along."""
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(env, prefix=(), timeout=20, **popen):
    """WebKitWebDriver on a free loopback port, returned as (process, port) once it takes
    connections. `prefix` comes before the driver's own command line (a bus to run it in);
    `popen` goes to subprocess.Popen (its output streams, a session of its own)."""
    port = free_port()
    process = subprocess.Popen([*prefix, "WebKitWebDriver", f"--port={port}"], env=env, **popen)
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return process, port
        except OSError:
            if time.monotonic() > deadline:
                raise RuntimeError("WebKitWebDriver did not start") from None
            time.sleep(0.05)


def call(port, method, path, body=None, timeout=60):
    """One WebDriver command; its `value`. An error answer raises, with the driver's words."""
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"{}").get("value")
    except urllib.error.HTTPError as error:
        raise RuntimeError(f"{method} {path}: {error.code} {error.read()[:300]!r}") from None


def new_session(port, binary, timeout=60):
    """A session that starts `binary` as the browser, without arguments; its id."""
    caps = {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": binary, "args": []}}}}
    return call(port, "POST", "/session", caps, timeout)["sessionId"]
