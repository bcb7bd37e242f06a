"""The X server's side of the look test: the real pointer and keyboard (XTEST), the windows on
the display, and pixels read straight from a window. What the toolkit draws outside the page
(list pop-ups, tooltips, the window's ground before the page's first paint) is seen only here."""
import ctypes
import re
import subprocess
import threading
import time

_x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
_xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# A window that is not viewable yet answers XGetImage with BadMatch: that only means "not yet".
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x11.XSetErrorHandler(_ERROR_HANDLER)

_MAP_NOTIFY, _SUBSTRUCTURE_NOTIFY_MASK, _Z_PIXMAP, _ALL_PLANES = 19, 1 << 19, 2, 0xFFFFFFFF
_XK_ESCAPE = 0xFF1B


class _MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class _Event(ctypes.Union):
    _fields_ = [("xmap", _MapEvent), ("pad", ctypes.c_long * 24)]


def _open():
    display = _x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    return display


def _pixel(display, window, x, y):
    """(r, g, b) of one pixel of the window (24-bit TrueColor), or None while it is unviewable."""
    image = _x11.XGetImage(display, window, x, y, 1, 1, _ALL_PLANES, _Z_PIXMAP)
    if not image:
        return None
    value = _x11.XGetPixel(image, 0, 0)
    _x11.XDestroyImage(image)
    return (value >> 16) & 255, (value >> 8) & 255, value & 255


class Input:
    """The real pointer and keyboard, as a person uses them."""

    def __init__(self):
        self.display = _open()

    def move(self, x, y):
        _xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        _x11.XFlush(self.display)

    def click(self, x, y):
        self.move(x, y)
        time.sleep(0.1)
        for down in (1, 0):
            _xtst.XTestFakeButtonEvent(self.display, 1, down, 0)
            _x11.XFlush(self.display)
            time.sleep(0.05)

    def escape(self):
        code = _x11.XKeysymToKeycode(self.display, _XK_ESCAPE)
        for down in (1, 0):
            _xtst.XTestFakeKeyEvent(self.display, code, down, 0)
            _x11.XFlush(self.display)
            time.sleep(0.05)

    def close(self):
        _x11.XCloseDisplay(self.display)


def geometry(wid):
    """(x, y, width, height) of the window on the screen."""
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    value = lambda name: int(re.search(name + r":\s*(-?\d+)", info).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height"))


def other_windows(main):
    """The toolkit's viewable pop-up windows beside `main` (lists, tooltips: they bypass the
    window manager, unlike a program's own windows, such as one still going down), as
    {id: (x, y, width, height)}."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                          text=True).stdout
    found = {}
    for wid in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
        if int(wid, 16) == int(main, 16):
            continue
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if "IsViewable" in info and re.search(r"Override Redirect State:\s*yes", info):
            found[wid] = geometry(wid)
    return found


def wait_windows(main, condition, timeout=10.0):
    """The other windows once `condition` holds for them, else the last ones seen."""
    deadline = time.monotonic() + timeout
    while True:
        windows = other_windows(main)
        if condition(windows) or time.monotonic() > deadline:
            return windows
        time.sleep(0.1)


class FirstFrames:
    """Watches the display from before the program starts: once its window is mapped, samples a
    few points along the window's edges every couple of milliseconds for `seconds`. The page's
    ground and its panels are dark there on every screen; a light sample is a frame the toolkit
    or the engine drew before the page. The first look and the lightest are kept as pictures
    (`prefix` + "first.png", "lightest.png")."""

    POINTS = ((3, 3), (-4, 3), (3, -4), (-4, -4), (3, 0.5), (-4, 0.5))

    def __init__(self, seconds, prefix):
        self.seconds = seconds
        self.first, self.picture = prefix + "first.png", prefix + "lightest.png"
        self.mapped_after = None  # s from the start of watching
        self.samples, self.lightest = 0, None
        self.display = _open()
        _x11.XSelectInput(self.display, _x11.XDefaultRootWindow(self.display),
                          _SUBSTRUCTURE_NOTIFY_MASK)
        _x11.XSync(self.display, 0)
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        start = time.monotonic()
        window = None
        while window is None and time.monotonic() - start < 60:
            while _x11.XPending(self.display):
                event = _Event()
                _x11.XNextEvent(self.display, ctypes.byref(event))
                if event.xmap.type == _MAP_NOTIFY and not event.xmap.override_redirect:
                    window = event.xmap.window
                    break
            if window is None:
                time.sleep(0.001)
        if window is None:
            return
        self.mapped_after = time.monotonic() - start
        wid = hex(window)
        _, _, width, height = geometry(wid)
        place = lambda v, size: int(v * size) if isinstance(v, float) else v % size
        points = [(place(x, width), place(y, height)) for x, y in self.POINTS]
        end = time.monotonic() + self.seconds
        while time.monotonic() < end:
            seen = [_pixel(self.display, window, x, y) for x, y in points]
            seen = [p for p in seen if p]
            if seen:
                self.samples += 1
                light = max(max(p) for p in seen)
                if self.lightest is None:
                    subprocess.run(["import", "-window", wid, self.first], capture_output=True)
                if self.lightest is None or light > self.lightest:
                    self.lightest = light
                    subprocess.run(["import", "-window", wid, self.picture], capture_output=True)
            time.sleep(0.002)

    def result(self):
        self.thread.join(self.seconds + 70)
        _x11.XCloseDisplay(self.display)
        return self.lightest
