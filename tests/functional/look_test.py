#!/usr/bin/env python3
"""The page's look in the real program, on both of the engine's rendering paths: the
shared-memory path (what a machine without a usable GPU gets) and the engine's default. The main
screens are captured from the X window as a person would see them, and each pair must match:
glass, blur and shadows are drawn by either path, so the two pictures may differ only by the
odd anti-aliased pixel."""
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

use_private_bus()

HOST, ARTIFACTS = sys.argv[1], sys.argv[2]
os.makedirs(ARTIFACTS, exist_ok=True)
check = Checks()

PATHS = {"shared-memory": {"KESTROVA_RENDERING": "shared-memory"},
         "default": {"KESTROVA_RENDERING": "default"}}
SCREENS = ("settings", "devices", "connected")
# Root-mean-square difference of two captures, as a fraction of full scale.
SAME_PICTURE = 0.01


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
                   KSIM_STAGE_MS="200", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
                   **extra_env)
    # The host's own switch decides; the engine's variable would override it on the default path.
    env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
    shots = {}
    s = Session(HOST, env)
    try:
        wid = next(iter(find_window("Kestrova", timeout=20)), None)
        check(wid is not None, f"{path_name}: the window is on the display")
        ready = s.wait_for("return !document.getElementById('boot-screen') && "
                           "!!document.querySelector('.settings-body .sc')")
        check(ready, f"{path_name}: Settings shows once the sidecar is up")
        if not (wid and ready):
            return shots
        shots["settings"] = capture(wid, f"look-{path_name}-settings", settings_drawn)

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
        body = s.script("const b = document.querySelector('.view-body');"
                        "return [b.scrollHeight > b.clientHeight, b.offsetWidth - b.clientWidth]")
        check(body == [True, 0], f"{path_name}: the long list scrolls with no scroll bar drawn "
                                 f"(overflows, bar width: {body})")

        s.script("document.querySelector('.device-item').click()")
        # The status poll runs every 5 s; the simulator's link is up after three short stages.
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
        s.close()
        stop_sidecar()
    return shots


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
