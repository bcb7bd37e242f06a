"""Shared pieces of the whole-program tests: a tally of checks, the test environment, a private
session bus, the window as a window manager sees it, and a small WebDriver client for driving the
real host through WebKitWebDriver."""
import ctypes
import os
import re
import subprocess
import sys
import time

import webdriver_client


def use_private_bus():
    """Runs the calling test again inside a session bus of its own, unless it already is. Without
    one, GLib tries to launch a bus and the window comes up only seconds later; with the user's
    own, a test could meet their keyring. The bus starts no keyring, as scripts/run's does: the
    secrets are kept under the key file."""
    if os.environ.get("KESTROVA_PRIVATE_BUS") == "1":
        return
    env = dict(os.environ, KESTROVA_PRIVATE_BUS="1")
    config = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "private-session-bus.conf")
    os.execvpe("dbus-run-session", ["dbus-run-session", "--config-file=" + os.path.abspath(config),
                                    "--", sys.executable] + sys.argv, env)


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
    """Asks the window to close the way a window manager does: a WM_DELETE_WINDOW message, sent
    once the window is on screen, where a person could first click its close button."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and "Map State: IsViewable" not in subprocess.run(
            ["xwininfo", "-id", window_id], capture_output=True, text=True).stdout:
        time.sleep(0.1)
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


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Session:
    """`logs`, when given, is a path prefix: the host inherits the driver's standard output and
    error, which go to `<logs>.out` and `<logs>.err`."""

    def __init__(self, host_binary, env, logs=None):
        self.logs = logs
        # Fresh for each run: the process ids in them are read back (end_simulators).
        out = open(logs + ".out", "wb") if logs else subprocess.DEVNULL
        err = open(logs + ".err", "wb") if logs else subprocess.DEVNULL
        self.driver, self.port = webdriver_client.start(env, stdout=out, stderr=err)
        self.id = webdriver_client.new_session(self.port, host_binary)

    def _call(self, method, path, body=None):
        return webdriver_client.call(self.port, method, path, body)

    def script(self, source, *args):
        return self._call("POST", f"/session/{self.id}/execute/sync",
                          {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        """`source` gets the WebDriver callback as its last argument."""
        return self._call("POST", f"/session/{self.id}/execute/async",
                          {"script": source, "args": list(args)})

    def find(self, css):
        """The element's WebDriver id; a selector that starts with "/" is an XPath."""
        using = "xpath" if css.startswith("/") else "css selector"
        found = self._call("POST", f"/session/{self.id}/element", {"using": using, "value": css})
        if not isinstance(found, dict) or ELEMENT_KEY not in found:
            raise RuntimeError(f"no element {css}: {found}")
        return found[ELEMENT_KEY]

    def type_into(self, css, text):
        """Keystrokes into the element, as a person types them."""
        self._call("POST", f"/session/{self.id}/element/{self.find(css)}/value", {"text": text})

    def click(self, css):
        """A pointer click, on the element scrolled into view as a person would scroll to it."""
        element = self.find(css)
        self.script("arguments[0].scrollIntoView({block: 'center'})", {ELEMENT_KEY: element})
        self._call("POST", f"/session/{self.id}/element/{element}/click", {})

    def text(self, css):
        """The element's text as the page wrote it (before the style sheet's capitals), or None
        when there is no such element."""
        return self.script("const e = document.querySelector(arguments[0]);"
                           "return e ? e.textContent.trim() : null", css)

    def texts(self, css):
        return self.script("return [...document.querySelectorAll(arguments[0])]"
                           ".map(e => e.textContent.trim())", css)

    def exists(self, css):
        return bool(self.script("return !!document.querySelector(arguments[0])", css))

    def choose(self, css, value):
        """Picks an entry of a drop-down list, as the list's own pop-up would."""
        self.script("""
            const select = document.querySelector(arguments[0]);
            select.value = arguments[1];
            select.dispatchEvent(new Event('change', {bubbles: true}));""", css, value)

    def choose_file(self, css, name, content):
        """Puts a file into a file input and tells the page, as the system file picker would."""
        self.script("""
            const [css, name, bytes] = arguments;
            const input = document.querySelector(css);
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(bytes)], name));
            input.files = transfer.files;
            input.dispatchEvent(new Event('change', {bubbles: true}));""",
                    css, name, list(content))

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

    def close_window(self):
        """Closes the program as its user does, through the window manager's close button, so
        the host runs its shutdown; then lets the driver go."""
        ids = find_window("Kestrova", 5)
        if ids:
            close_window(ids[0])
            # The host is the driver's child; once it has gone, so has a sidecar that it ended.
            wait_until(lambda: not children(self.driver.pid), 15)
        self.close()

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


# The page as its user works it.

DEMO_USER, DEMO_PASSWORD = "demo@kestrova.test", "demo-password"


def open_tab(s, index):
    """A click on the navigation bar's button: 0 Devices, 1 Favourites, 2 Settings."""
    s.script("document.querySelectorAll('.sidebar .nav-item')[arguments[0]].click()", index)


def key_checks_answered(s, count=2):
    """Waits until the page has had the answers to its first `count` key checks. As Settings first
    shows, the page sends two, for the navigation bar's lock and for the key badge, and an answer
    that comes after a key's upload takes the badge back, as it must. The page's resource timing
    lists a request once its answer is in."""
    return s.wait_for("return performance.getEntriesByType('resource')"
                      f".filter(e => e.name.endsWith('/hascertificate')).length >= {count}")


def sign_in(s, user=DEMO_USER, password=DEMO_PASSWORD, key=True):
    """Types the sign-in details into Settings, sends a key file when asked, and saves; answers
    whether the tabs unlocked."""
    s.wait_for("return !!document.querySelector('.settings-save-btn') && "
               "!document.getElementById('boot-screen')", 30)
    key_checks_answered(s)
    s.type_into("#settings-username", user)
    s.type_into("#settings-password", password)
    if key:
        s.choose_file("input[type=file]", "key.zip", b"PK\x03\x04 demo key")
        s.wait_for("return document.querySelector('.cert-badge').classList.contains('ok')")
    s.click(".settings-save-btn")
    return s.wait_for("return [...document.querySelectorAll('.sidebar-nav .nav-item')]"
                      ".every(b => !b.disabled)")


def row(name):
    """The list row of the device or favourite of that name, as an XPath."""
    return (f"//div[contains(concat(' ', @class, ' '), ' device-item ')]"
            f"[.//span[@class='device-name' and text()='{name}']]")


# Runs inside the page: one call through the page's own bridge, answered as {ok, value|error}.
INVOKE = """
const [cmd, args, done] = arguments;
const b = window.__KESTROVA_BRIDGE__;
window.webkit.messageHandlers.kestrova.postMessage({key: b.key, cmd, args})
  .then(r => done(r), e => done({transport: String(e)}));
"""


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_until(condition, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return bool(condition())


def start_host(host_binary, env, logs):
    """The host started directly, as a user starts it: no automation, no inspector server."""
    return subprocess.Popen([host_binary], env=env, stdout=open(logs + ".out", "wb"),
                            stderr=open(logs + ".err", "wb"))


def stop(proc, timeout=10):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def children(pid):
    found = []
    for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
        found += read(f"/proc/{pid}/task/{task}/children").split()
    return [int(child) for child in found if alive(int(child))]


def alive(pid):
    """True while the process runs; a zombie has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def end_simulators(*logs):
    """Ends every simulator that the runs behind these logs started and left running (a run cut
    short by a failure never closed its window)."""
    for log in logs:
        for pid in re.findall(r"sidecar simulator starting, pid (\d+)", read(log + ".out")):
            if alive(int(pid)):
                try:
                    os.kill(int(pid), 9)
                except ProcessLookupError:
                    pass  # it ended meanwhile


def listening_ports():
    """The TCP ports that something listens on in this network namespace."""
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in read(table).splitlines()[1:]:
            fields = line.split()
            if len(fields) > 3 and fields[3] == "0A":
                ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


def xprop(wid, *names):
    return subprocess.run(["xprop", "-id", wid, *names], capture_output=True, text=True).stdout


def window_icons(wid):
    """Every image of the window's _NET_WM_ICON as (width, height, [(r, g, b, a), ...])."""
    values = [int(v) for v in re.findall(r"\d+", xprop(wid, "-notype", "32c", "_NET_WM_ICON")
                                         .partition("=")[2])]
    images = []
    while len(values) >= 2:
        w, h = values[0], values[1]
        argb = values[2:2 + w * h]
        values = values[2 + w * h:]
        images.append((w, h, [((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24) for p in argb]))
    return images


def wait_icon(wid, condition, timeout=10.0):
    """The window's icons once `condition` holds for them, else the last ones read."""
    found = []

    def look():
        found[:] = [window_icons(wid)]
        return bool(found[0]) and condition(found[0])

    wait_until(look, timeout)
    return found[0] if found else window_icons(wid)


def icon_pixel(image, x, y):
    w, _, pixels = image
    return pixels[y * w + x]


def save_icon(image, path):
    """The icon as a PNG, scaled up to be looked at."""
    w, h, pixels = image
    raw = bytes(c for p in pixels for c in p)
    subprocess.run(["convert", "-size", f"{w}x{h}", "-depth", "8", "rgba:-", "-scale", "400%", path],
                   input=raw, check=True)


def screenshot_window(wid, path):
    subprocess.run(["import", "-window", wid, path], check=True)


class Steps:
    """Numbered screenshots of a scenario, kept as test artifacts."""

    def __init__(self, artifacts, group):
        self.dir = os.path.join(artifacts, group)
        os.makedirs(self.dir, exist_ok=True)
        self.count = 0

    def path(self, name):
        self.count += 1
        return os.path.join(self.dir, f"{self.count:02d}-{name}.png")

    def shot(self, session, name):
        # Two animation frames, so the picture shows what the last step drew.
        session.async_script("const done = arguments[0];"
                             "requestAnimationFrame(() => requestAnimationFrame(() => done(null)))")
        session.screenshot(self.path(name))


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
