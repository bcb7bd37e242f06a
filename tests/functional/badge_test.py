#!/usr/bin/env python3
"""The taskbar badge as the X server sees it: the window's icon property carries the badge that
the page sets, and the plain icon comes back when the page removes it; then a whole connection
through the simulator, as a user makes it, with the badge following it."""
import os
import re
import sys
import tempfile
import time

from driver import (INVOKE, Checks, Session, find_window, icon_pixel, test_env, use_private_bus,
                    wait_icon, window_icons)
from driver import save_icon as save_icon_as

use_private_bus()
HOST, ARTIFACTS = sys.argv[1], sys.argv[2]
os.makedirs(ARTIFACTS, exist_ok=True)
check = Checks()


def window_id(title="Kestrova", timeout=30.0):
    return next(iter(find_window(title, timeout)), None)


icons = window_icons
pixel = icon_pixel


def save_icon(image, name):
    save_icon_as(image, os.path.join(ARTIFACTS, f"icon-{name}.png"))


BLUE = (0x3b, 0x82, 0xf6, 255)
GREY = (0x9c, 0xa3, 0xaf, 255)
GREEN = (0x22, 0xc5, 0x5e, 255)
ORANGE = (0xf9, 0x73, 0x16, 255)
DEMO_LOGIN = '{"username":"demo@kestrova.test","password":"demo-password"}'
FAVORITES = '[{"name":"Gate","ip":"10.20.0.7"}]'


def badge(wid):
    current = icons(wid)
    return pixel(current[0], 24, 24) if current else None

with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    s = Session(HOST, test_env(home, KSIM_STAGE_MS="400", KSIM_CERTIFICATE="1"))
    try:
        s.wait_for("return document.readyState === 'complete'")
        wid = window_id()
        check(wid is not None, "the window is on the X server")
        plain = wait_icon(wid, lambda i: len(i) > 0)
        check(len(plain) == 1 and plain[0][:2] == (32, 32), f"the window has a 32x32 icon "
              f"({[i[:2] for i in plain]})")

        def call(cmd, args):
            return s.async_script(INVOKE, cmd, args)

        made = call("plugin:image|new", {"rgba": list(BLUE) * 1024, "width": 32, "height": 32})
        check(made.get("ok") is True and isinstance(made.get("value"), int), f"image made ({made})")
        answer = call("plugin:window|set_overlay_icon", {"label": "main", "value": made.get("value")})
        check(answer == {"ok": True, "value": None}, f"overlay set ({answer})")
        badged = wait_icon(wid, lambda i: pixel(i[0], 24, 24) == BLUE)
        check(pixel(badged[0], 24, 24) == BLUE and pixel(badged[0], 16, 16) == BLUE,
              f"the lower right quarter carries the badge ({pixel(badged[0], 24, 24)})")
        check(pixel(badged[0], 8, 8) == pixel(plain[0], 8, 8)
              and pixel(badged[0], 15, 15) == pixel(plain[0], 15, 15),
              "the rest of the icon is unchanged")

        answer = call("plugin:window|set_overlay_icon", {"label": "main"})
        check(answer == {"ok": True, "value": None}, f"overlay removed ({answer})")
        restored = wait_icon(wid, lambda i: i == plain)
        check(restored == plain, "the plain icon is back")

        # Signed in, with a key file, opening on the favourites.
        s.script("localStorage.setItem('prihlaseni', arguments[0]);"
                 "localStorage.setItem('startupScreen', 'favorites');"
                 "localStorage.setItem('myfavorites', arguments[1]); location.reload();",
                 DEMO_LOGIN, FAVORITES)
        check(s.wait_for("return !!document.querySelector('.view-body .device-item')", 30),
              "the favourite is listed")
        s.script("document.querySelector('.view-body .device-item').click()")
        dialing = wait_icon(wid, lambda i: pixel(i[0], 24, 24) == BLUE, 15)
        check(pixel(dialing[0], 24, 24) == BLUE, "dialling: the blue badge")
        save_icon(dialing[0], "dialing")
        check(s.wait_for("return !!document.querySelector('.vpn-ping:not(.ping-wait)')", 40),
              "connected, with a ping")
        # The badge follows the ping the card shows; the simulator's pings lie below 100 ms.
        for _ in range(20):
            shown = s.script("return document.querySelector('.vpn-ping').textContent")
            colour = badge(wid)
            if shown == s.script("return document.querySelector('.vpn-ping').textContent"):
                break
            time.sleep(0.2)
        ms = int(re.match(r"(\d+) ms", shown).group(1))
        expected = GREEN if ms < 80 else ORANGE
        if colour != expected:
            time.sleep(0.5)
            colour = badge(wid)
        check(colour == expected, f"connected at {ms} ms: the badge is {expected} (is {colour})")
        save_icon(icons(wid)[0], "connected")

        s.script("document.querySelector('.vpn-btn--disconnect').click()")
        hanging_up = wait_icon(wid, lambda i: pixel(i[0], 24, 24) == GREY, 15)
        check(pixel(hanging_up[0], 24, 24) == GREY, "hanging up: the grey badge")
        save_icon(hanging_up[0], "hanging-up")
        restored = wait_icon(wid, lambda i: i == plain, 20)
        check(restored == plain, "hung up: the plain icon is back")
        save_icon(restored[0], "plain")
    finally:
        s.close()

check.finish()
