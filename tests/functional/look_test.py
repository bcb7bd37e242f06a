#!/usr/bin/env python3
"""The page's look in the real program, on both of the engine's rendering paths: the
shared-memory path (what a machine without a usable GPU gets) and the engine's default. The main
screens are captured from the X window as a person would see them, and each pair must match:
glass, blur and shadows are drawn by either path, so the two pictures may differ only by the
odd anti-aliased pixel. What the toolkit draws beside the page is captured too and must keep to
the dark design: the window's first frames, the open drop-down lists, the tooltips, and the
flags of the language list."""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from driver import Checks, Session, find_window, test_env, use_private_bus
from xlook import FirstFrames, Input, geometry, wait_windows

use_private_bus()

HOST, ARTIFACTS = sys.argv[1], sys.argv[2]
os.makedirs(ARTIFACTS, exist_ok=True)
check = Checks()

PATHS = {"shared-memory": {"KESTROVA_RENDERING": "shared-memory"},
         "default": {"KESTROVA_RENDERING": "default"}}
SCREENS = ("settings", "devices", "connected")
# Root-mean-square difference of two captures, as a fraction of full scale.
SAME_PICTURE = 0.01
# How long the window is watched from its mapping: well past the page's first paint, even on a
# loaded machine, and every screen until then is dark along the window's edges.
FIRST_FRAMES_S = 8.0
DARK_EDGE = 40
# Where the pointer waits when it must touch nothing: off the window.
PARKED = (1000, 900)
# The two lists of Settings, in the order the page shows them.
LISTS = ("language", "start screen")


def devices_file(folder):
    box = lambda path, name, ip, online: {"type": "box", "path": path, "name": name,
                                          "link": f"link-{ip}", "ip": ip,
                                          "status": "1" if online else "0"}
    items = [box("Acme", "Office gateway", "10.1.0.1", True),
             box("Acme||Plant North", "Pump station 1", "10.1.1.1", True),
             box("Acme||Plant North", "Pump station 2", "10.1.1.2", False),
             box("Acme||Plant North||Line 1", "Press controller", "10.1.2.1", True),
             box("Acme||Plant North||Line 1||Cell A", "Welding robot", "10.1.3.1", True)]
    # Enough rows that the list has to scroll.
    items += [box("Acme||Warehouse", f"Shelf scanner {n}", f"10.1.9.{n}", n % 3 != 0)
              for n in range(1, 13)]
    path = os.path.join(folder, "devices.json")
    with open(path, "w") as f:
        json.dump([items], f)
    return path


def capture(wid, name, shown, steady=4.0, limit=30.0):
    """The window as the X server shows it, once it shows the screen (`shown` of the picture's
    path) and has not changed for `steady` seconds: without a GPU the engine's default path puts
    a change on the screen seconds late on a busy machine, and until then the window keeps
    showing the picture before, as steady as the new one will be."""
    path = os.path.join(ARTIFACTS, f"{name}.png")
    previous, since = None, time.monotonic()
    deadline = since + limit
    while time.monotonic() < deadline:
        subprocess.run(["import", "-window", wid, path], check=True)
        with open(path, "rb") as f:
            picture = f.read()
        if picture != previous or not shown(path):
            previous, since = picture, time.monotonic()
        elif time.monotonic() - since >= steady:
            break
        time.sleep(0.3)
    print("     screenshot", path)
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split(","))


def region(path, box):
    """The (r, g, b) pixels of the picture inside `box` (x, y, width, height)."""
    x, y, w, h = (int(round(v)) for v in box)
    raw = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def dark_share(pixels, limit=90):
    """The share of pixels whose every channel stays under `limit`: a dark picture is mostly
    ground, with text and accents on it."""
    return sum(max(p) < limit for p in pixels) / max(len(pixels), 1)


def light_share(pixels):
    """The share of light pixels: the ground of a light theme's window, not its text."""
    return sum(min(p) > 170 for p in pixels) / max(len(pixels), 1)


def coloured(pixels):
    """How many pixels are strongly coloured (the text and the design's greys are not)."""
    return sum(max(p) - min(p) > 80 for p in pixels)


def settings_drawn(path):
    """The accent of the Settings tab's button in the sidebar's foot: the boot screen has none."""
    r, g, b = pixel(path, 27, 652)
    return b > 150 and r < 100


def unlike(before):
    return lambda path: difference(path, before) > SAME_PICTURE


def stop_sidecar():
    """Ends a simulator that outlived its host, so that the next walk starts from a fresh link."""
    try:
        urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:47821/shutdown", data=b"",
                                                      method="POST"), timeout=2).read()
    except OSError:
        return
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", 47821), 0.2).close()
            time.sleep(0.1)
        except OSError:
            return


def difference(a, b):
    out = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True,
                         text=True).stderr
    m = re.search(r"\(([\d.e-]+)\)", out)
    return float(m.group(1)) if m else 1.0


FILL = """
const [selector, value] = arguments;
const input = document.querySelector(selector);
input.value = value;
input.dispatchEvent(new Event('input', {bubbles: true}));
"""


def walk(path_name, extra_env, folder):
    """Settings on first run, the device list after signing in, and a connected card."""
    home = os.path.join(folder, path_name)
    os.makedirs(home)
    # A bus address that leads nowhere: no keyring daemon is started or asked, so the password
    # is sealed with the key file under this home.
    env = test_env(home, KSIM_CERTIFICATE="1", KSIM_DEVICES=devices_file(folder),
                   KSIM_STAGE_MS="1500", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
                   **extra_env)
    # The host's own switch decides; the engine's variable would override it on the default path.
    env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
    shots = {}
    frames = FirstFrames(FIRST_FRAMES_S, os.path.join(ARTIFACTS, f"look-{path_name}-frame-"))
    s = Session(HOST, env)
    pointer = Input()
    try:
        wid = next(iter(find_window("Kestrova", timeout=20)), None)
        check(wid is not None, f"{path_name}: the window is on the display")
        ready = s.wait_for("return !document.getElementById('boot-screen') && "
                           "!!document.querySelector('.settings-body .sc')")
        check(ready, f"{path_name}: Settings shows once the sidecar is up")
        lightest = frames.result()
        print("     screenshots", frames.first, frames.picture,
              f"({frames.samples} samples, lightest {lightest})")
        check(frames.samples > 0 and lightest is not None and lightest < DARK_EDGE,
              f"{path_name}: no frame from the window's mapping to the page's first paint is "
              f"light (the lightest channel at the edges: {lightest})")
        if not (wid and ready):
            return shots
        pointer.move(*PARKED)
        shots["settings"] = capture(wid, f"look-{path_name}-settings", settings_drawn)
        toolkit_parts(s, pointer, wid, path_name, shots["settings"])

        # Signed in as a person does it: the details typed into Settings and saved, which
        # unlocks the tabs, then the Devices tab.
        s.script(FILL, "#settings-username", "demo@kestrova.test")
        s.script(FILL, "#settings-password", "demo-password")
        s.script("document.querySelector('.settings-save-btn').click()")
        unlocked = s.wait_for("return !document.querySelector('.nav-item.locked')")
        check(unlocked, f"{path_name}: saving the demo account unlocks the tabs")
        s.script("document.querySelector('.sidebar-nav .nav-item').click()")
        listed = s.wait_for("return document.querySelectorAll('.device-item').length >= 5")
        check(listed, f"{path_name}: the device list shows")
        if not listed:
            return shots
        shots["devices"] = capture(wid, f"look-{path_name}-devices", unlike(shots["settings"]))
        # A short tooltip, over the navigation bar and the list.
        tooltip_leaves_no_trace(s, pointer, wid, path_name, ".sidebar-nav .nav-item + .nav-item",
                                "favourites tab", shots["devices"])
        body = s.script("const b = document.querySelector('.view-body');"
                        "return [b.scrollHeight > b.clientHeight, b.offsetWidth - b.clientWidth]")
        check(body == [True, 0], f"{path_name}: the long list scrolls with no scroll bar drawn "
                                 f"(overflows, bar width: {body})")

        s.script("document.querySelector('.device-item').click()")
        cancel_tooltip_goes(s, pointer, wid, path_name)
        # The status poll runs every 5 s; the simulator's link is up after three stages.
        connected = s.wait_for("return !!document.querySelector('.vpn-card--connected .vpn-ifaces')"
                               " && !!document.querySelector('.vpn-ping:not(.ping-wait)')",
                               timeout=30)
        check(connected, f"{path_name}: the card shows the connection with its interfaces")
        if connected:
            # The measured ping changes from one request to the next; a fixed text keeps the
            # two pictures comparable.
            s.script("document.querySelector('.vpn-ping').textContent = '42 ms'")
            shots["connected"] = capture(wid, f"look-{path_name}-connected",
                                         unlike(shots["devices"]))
    finally:
        pointer.close()
        s.close()
        stop_sidecar()
    return shots


def rect(s, css, index=0):
    return s.script("const r = document.querySelectorAll(arguments[0])[arguments[1]]"
                    ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]",
                    css, index)


def toolkit_parts(s, pointer, wid, path_name, settings):
    """On the first-run Settings screen: the closed lists as the design draws them (with the
    flag in colour), each list opened by a click and captured, and a tab's tooltip captured,
    then gone without a trace."""
    wx, wy, _, _ = geometry(wid)
    for index, name in enumerate(LISTS):
        box = rect(s, ".settings-select-inline", index)
        x, y, w, h = box
        ground = region(settings, (x + 3, y + 4, 10, h - 8)) + \
            region(settings, (x + w - 22, y + 4, 18, h - 8))
        check(dark_share(ground, 30) == 1.0,
              f"{path_name}: the closed {name} list shows the design's ground, with no theme "
              f"button or arrow (lightest channel at its ends: {max(max(p) for p in ground)})")
        if name == "language":
            flag = coloured(region(settings, box))
            check(flag > 30, f"{path_name}: the flag of the chosen language draws in colour "
                             f"({flag} coloured pixels)")
        pointer.click(wx + x + w / 2, wy + y + h / 2)
        opened = wait_windows(wid, lambda found: bool(found), 10)
        check(bool(opened), f"{path_name}: a click opens the {name} list")
        for popup in opened:
            path = os.path.join(ARTIFACTS, f"look-{path_name}-list-{name.replace(' ', '-')}.png")
            time.sleep(0.5)  # the menu draws its entries after it is mapped
            subprocess.run(["import", "-window", popup, path], check=True)
            print("     screenshot", path)
            share = light_share(region(path, (0, 0) + opened[popup][2:]))
            check(share < 0.1, f"{path_name}: the open {name} list is dark "
                               f"({share:.0%} of it light)")
        pointer.escape()
        closed = wait_windows(wid, lambda found: not found, 10)
        check(not closed, f"{path_name}: Escape closes the {name} list")
        s.script("document.activeElement && document.activeElement.blur()")

    # The locked tab's tooltip is the long one, so it lies over the Settings cards.
    tooltip_leaves_no_trace(s, pointer, wid, path_name, ".sidebar-nav .nav-item", "tab",
                            settings)


def tooltip_leaves_no_trace(s, pointer, wid, path_name, css, name, before):
    """Rests the pointer on the element until its tooltip shows, captures the tooltip, then
    moves the pointer onto the top bar's title, which has none: the tooltip goes, and where it
    lay the window shows the page as it was before (`before`, taken with the pointer away)."""
    wx, wy, _, _ = geometry(wid)
    x, y, w, h = rect(s, css)
    pointer.move(wx + x + w / 2, wy + y + h / 2)
    shown = wait_windows(wid, lambda found: bool(found), 10)
    check(bool(shown), f"{path_name}: resting on the {name} shows its tooltip")
    for tip, (tx, ty, tw, th) in shown.items():
        path = os.path.join(ARTIFACTS, f"look-{path_name}-tooltip-{name.replace(' ', '-')}.png")
        time.sleep(0.3)
        subprocess.run(["import", "-window", tip, path], check=True)
        print("     screenshot", path)
        share = light_share(region(path, (0, 0, tw, th)))
        check(share < 0.1, f"{path_name}: the {name}'s tooltip is dark ({share:.0%} of it light)")
        x, y, w, h = rect(s, ".topbar-title")
        pointer.move(wx + x + 2, wy + y + h / 2)
        gone = wait_windows(wid, lambda found: tip not in found, 10)
        check(tip not in gone, f"{path_name}: the {name}'s tooltip goes when the pointer leaves")
        after = capture(wid, f"look-{path_name}-after-tooltip-{name.replace(' ', '-')}",
                        lambda _: True, steady=1.5)
        left, top = max(tx - wx, 0), max(ty - wy, 0)
        box = (left, top, min(tw, 480 - left), min(th, 680 - top))
        d = difference_in(after, before, box)
        check(d < SAME_PICTURE, f"{path_name}: where the {name}'s tooltip lay, the page shows "
                                f"again ({d:.4f} from before)")
    pointer.move(*PARKED)


def difference_in(a, b, box):
    x, y, w, h = (int(round(v)) for v in box)
    crop = f"{w}x{h}+{x}+{y}"
    with tempfile.TemporaryDirectory() as folder:
        pa, pb = os.path.join(folder, "a.png"), os.path.join(folder, "b.png")
        subprocess.run(["convert", a, "-crop", crop, "+repage", pa], check=True)
        subprocess.run(["convert", b, "-crop", crop, "+repage", pb], check=True)
        return difference(pa, pb)


def cancel_tooltip_goes(s, pointer, wid, path_name):
    """The pointer rests on the dialling card's cancel button until its tooltip shows; when the
    card connects, the button under the pointer is Disconnect, which has no tooltip, so the
    cancel button's must go without the pointer moving."""
    if not s.wait_for("return !!document.querySelector('.vpn-btn--cancel')", 10):
        check(False, f"{path_name}: the dialling card shows its cancel button")
        return
    wx, wy, _, _ = geometry(wid)
    x, y, w, h = rect(s, ".vpn-btn--cancel")
    pointer.move(wx + x + w / 2, wy + y + h / 2)
    shown = wait_windows(wid, lambda found: bool(found), 10)
    on_cancel = s.script("return !!document.querySelector('.vpn-btn--cancel')")
    check(bool(shown) and on_cancel, f"{path_name}: the cancel button shows its tooltip while "
                                     f"dialling")
    for tip in shown:
        path = os.path.join(ARTIFACTS, f"look-{path_name}-cancel-tooltip.png")
        subprocess.run(["import", "-window", tip, path], check=True)
        print("     screenshot", path)
    under = s.script("const r = document.querySelector('.vpn-btn--cancel').getBoundingClientRect();"
                     "return [r.left + r.width / 2, r.top + r.height / 2]")
    if not s.wait_for("return !!document.querySelector('.vpn-btn--disconnect')", 30):
        check(False, f"{path_name}: the card connects")
        return
    on_disconnect = s.script("const e = document.elementFromPoint(arguments[0], arguments[1]);"
                             "return !!(e && e.closest('.vpn-btn--disconnect'))", *under)
    check(on_disconnect, f"{path_name}: the pointer now rests on the Disconnect button")
    left = wait_windows(wid, lambda found: not found, 5)
    if left:
        path = os.path.join(ARTIFACTS, f"look-{path_name}-stuck-tooltip.png")
        subprocess.run(["import", "-window", "root", path], check=True)
        print("     screenshot", path)
    check(not left, f"{path_name}: the cancel button's tooltip goes once Disconnect is under "
                    f"the pointer")
    if shown and not left:
        # The card keeps changing (interfaces, ping), so no picture before compares; the place
        # must simply not be the blank patch of a window that nobody redrew.
        tx, ty, tw, th = next(iter(shown.values()))
        after = capture(wid, f"look-{path_name}-after-tooltip-cancel", lambda _: True, steady=1.0)
        left_x, top = max(tx - wx, 0), max(ty - wy, 0)
        box = (left_x, top, min(tw, 480 - left_x), min(th, 680 - top))
        share = light_share(region(after, box)) if box[2] > 0 and box[3] > 0 else 0.0
        check(share < 0.2, f"{path_name}: where the cancel button's tooltip lay, the page shows "
                           f"again ({share:.0%} of it light)")
    pointer.move(*PARKED)


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as folder:
    results = {name: walk(name, env, folder) for name, env in PATHS.items()}

for screen in SCREENS:
    a, b = (results[p].get(screen) for p in PATHS)
    if a and b:
        d = difference(a, b)
        print(f"     {screen}: difference between the paths {d:.4f}")
        check(d < SAME_PICTURE, f"{screen} looks the same on both rendering paths ({d:.4f})")
    else:
        check(False, f"{screen} was captured on both rendering paths")

check.finish()
