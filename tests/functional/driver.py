"""Shared pieces of the whole-program tests: a tally of checks, the test environment, a private
session bus, the window as a window manager sees it, and a small WebDriver client for driving the
real host through WebKitWebDriver."""
import ctypes
import json
import os
import re
import socket
import subprocess
import sys
import time
import urllib.request


def use_private_bus():
    """Runs the calling test again inside a session bus of its own, unless it already is. Without
    one, GLib tries to launch a bus and the window comes up only seconds later; with the user's
    own, a test could meet their keyring."""
    if os.environ.get("KESTROVA_PRIVATE_BUS") == "1":
        return
    env = dict(os.environ, KESTROVA_PRIVATE_BUS="1")
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv, env)


def find_window(title, timeout=30.0):
    """The ids of the top-level windows titled `title`, once there is one."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        ids = re.findall(r'^\s*(0x[0-9a-f]+) "' + re.escape(title) + r'": \(', tree, re.M)
        if ids:
            return ids
        time.sleep(0.2)
    return []


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(window_id):
    """Asks the window to close the way a window manager does: a WM_DELETE_WINDOW message."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window_id, 16)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Session:
    def __init__(self, host_binary, env):
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.5).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": host_binary, "args": []}}}}
        self.id = self._call("POST", "/session", caps)["sessionId"]

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                     method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.code} {error.read()[:300]!r}") from None

    def script(self, source, *args):
        return self._call("POST", f"/session/{self.id}/execute/sync",
                          {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        """`source` gets the WebDriver callback as its last argument."""
        return self._call("POST", f"/session/{self.id}/execute/async",
                          {"script": source, "args": list(args)})

    def find(self, css):
        """The element's WebDriver id."""
        found = self._call("POST", f"/session/{self.id}/element",
                           {"using": "css selector", "value": css})
        if not isinstance(found, dict) or ELEMENT_KEY not in found:
            raise RuntimeError(f"no element {css}: {found}")
        return found[ELEMENT_KEY]

    def type_into(self, css, text):
        """Keystrokes into the element, as a person types them."""
        self._call("POST", f"/session/{self.id}/element/{self.find(css)}/value", {"text": text})

    def click(self, css):
        self._call("POST", f"/session/{self.id}/element/{self.find(css)}/click", {})

    def screenshot(self, path, title="Kestrova"):
        """The window as the X server shows it. WebDriver's own screenshot asks the engine for a
        snapshot, which on its shared-memory path sometimes never answers."""
        ids = find_window(title, timeout=10)
        if not ids:
            raise RuntimeError(f"no window titled {title} to take a picture of")
        subprocess.run(["import", "-window", ids[0], path], check=True, timeout=30)

    def wait_for(self, source, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.script(source):
                return True
            time.sleep(0.2)
        return False

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.id}")
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()


# Runs inside the page: one call through the page's own bridge, answered as {ok, value|error}.
INVOKE = """
const [cmd, args, done] = arguments;
const b = window.__KESTROVA_BRIDGE__;
window.webkit.messageHandlers.kestrova.postMessage({key: b.key, cmd, args})
  .then(r => done(r), e => done({transport: String(e)}));
"""


def test_env(home, **extra):
    """A throw-away home; the session bus is the test's private one (see use_private_bus)."""
    return dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data",
                XDG_CACHE_HOME=f"{home}/cache", XDG_CONFIG_HOME=f"{home}/config", **extra)


class Checks:
    """Prints each check as it happens and ends the test with the tally."""

    def __init__(self):
        self.passed, self.failures = 0, []

    def __call__(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what)
        if condition:
            self.passed += 1
        else:
            self.failures.append(what)

    def finish(self):
        print(f"{self.passed} passed, {len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)
