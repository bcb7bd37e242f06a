#!/usr/bin/env python3
"""Connections as a user makes them in the real program: favourites starred and typed in, a dial
from each view with its stages, the connected card with its interfaces and ping, the window icon's
badge read back from the X server, and the way back to idle; a favourite without an address opens
the cloud portal in the user's browser; the permission gate seen from the page."""
import os
import re
import stat
import sys
import tempfile
import time

from driver import (INVOKE, Checks, Session, Steps, end_simulators, find_window, icon_pixel,
                    open_tab, read, row, save_icon, sign_in, test_env, wait_icon, wait_until,
                    window_icons)

HOST, SIM, ARTIFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
DEVICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "devices.json")
steps = Steps(ARTIFACTS, "")
check = Checks()

ENTER = "\ue007"
GREEN, ORANGE = (0x22, 0xc5, 0x5e, 255), (0xf9, 0x73, 0x16, 255)
BLUE, GREY = (0x3b, 0x82, 0xf6, 255), (0x9c, 0xa3, 0xaf, 255)
PORTAL = "https://cloud.kestrova.example/0718293a4b5c6d7e/"


def click_row(s, name):
    s.click(row(name))


def badge(icons):
    """The colour of the badge's middle, in the icon's lower right quarter."""
    return icon_pixel(icons[0], 24, 24) if icons else None


def install_opener(home):
    """The user's browser, as the desktop knows it: a stand-in that writes down what it opens."""
    record = os.path.join(home, "opened.txt")
    opener = os.path.join(home, "opener")
    with open(opener, "w") as f:
        f.write(f'#!/bin/sh\necho "$1" >>"{record}"\n')
    os.chmod(opener, os.stat(opener).st_mode | stat.S_IXUSR)
    apps = os.path.join(home, "data", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "recording-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recording browser\n"
                f"Exec={opener} %u\nMimeType=x-scheme-handler/https;\n")
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n")
    return record


def connect(s, wid, where, name, logs):
    """Dials the row `name` of the view shown and follows it to connected and back to idle."""
    plain = window_icons(wid)
    click_row(s, name)
    check(s.wait_for("return !!document.querySelector('.vpn-card--dialing')", 5), f"{where}: the card shows the dial")
    check(s.text(".vpn-name") == name, f"{where}: for {name}")
    icons = wait_icon(wid, lambda i: badge(i) == BLUE)
    check(badge(icons) == BLUE, f"{where}: the window icon carries the blue badge while dialling")
    save_icon(icons[0], steps.path(f"{where}-icon-dialing"))
    steps.shot(s, f"{where}-stage-1")
    stages = []
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline and not s.exists(".vpn-card--connected"):
        active = s.text(".vpn-progress-step.active")
        if active and (not stages or stages[-1] != active):
            stages.append(active)
            if active == "Stage 2":
                steps.shot(s, f"{where}-stage-2")
        time.sleep(0.2)
    check(stages[:2] == ["Stage 1", "Stage 2"], f"{where}: the stages advance ({stages})")
    check(s.exists(".vpn-card--connected"), f"{where}: connected")
    chips = s.script("return [...document.querySelectorAll('.vpn-iface')]"
                     ".map(c => [c.className, c.querySelector('.vpn-iface-name').textContent, "
                     "c.querySelector('em').textContent])")
    check(len(chips) == 3 and chips[0][1:] == ["vpn", s.script(
        "return document.querySelector('.vpn-iface em').textContent")] and
          [c[1:] for c in chips[1:]] == [["lan0", "192.168.1.20"], ["wwan0", "100.71.4.9"]],
          f"{where}: the interface chips, the tunnel left out ({chips})")
    check(s.wait_for("return /^\\d+ ms$/.test(document.querySelector('.vpn-ping')?.textContent)", 10),
          f"{where}: the device's ping is shown ({s.text('.vpn-ping')!r})")
    ms = int(re.match(r"(\d+)", s.text(".vpn-ping")).group(1))
    expected = GREEN if ms < 80 else ORANGE
    icons = wait_icon(wid, lambda i: badge(i) == expected)
    check(badge(icons) == expected, f"{where}: at {ms} ms the badge is {expected} (is {badge(icons)})")
    save_icon(icons[0], steps.path(f"{where}-icon-connected"))
    steps.shot(s, f"{where}-connected")

    hangups = read(logs + ".out").count("[ksim] hang-up")
    s.click(".vpn-btn--disconnect")
    check(s.wait_for("return !!document.querySelector('.vpn-card--disconnecting')", 5),
          f"{where}: Disconnect shows the hang-up")
    check(s.text(".vpn-detail") == "Disconnecting...", f"{where}: with its line ({s.text('.vpn-detail')!r})")
    icons = wait_icon(wid, lambda i: badge(i) == GREY)
    check(badge(icons) == GREY, f"{where}: the badge turns grey")
    save_icon(icons[0], steps.path(f"{where}-icon-disconnecting"))
    steps.shot(s, f"{where}-disconnecting")
    check(s.wait_for("return !document.querySelector('.vpn-card')", 25), f"{where}: back to idle, no card")
    check(read(logs + ".out").count("[ksim] hang-up") == hangups + 2,
          f"{where}: one click sent two hang-ups")
    restored = wait_icon(wid, lambda i: i == plain)
    check(restored == plain, f"{where}: the plain icon is back")
    steps.shot(s, f"{where}-idle")


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    opened = install_opener(home)
    # Stages longer than the page's 5 s poll, so every stage is seen.
    logs = os.path.join(ARTIFACTS, "connection")
    s = Session(HOST, test_env(home, KSIM_DEVICES=DEVICES, KSIM_STAGE_MS="5500"), logs)
    try:
        check(sign_in(s), "signed in with the demo account, the tabs unlocked")
        wid = (find_window("Kestrova") or [None])[0]

        # Star two devices in the list, one of them without an address.
        open_tab(s, 0)
        check(s.wait_for("return document.querySelectorAll('.device-item').length > 0", 20), "the device list")
        for name in ("Pump 1", "Portal only"):
            s.click(row(name) + "//button[contains(@class, 'star-btn')]")
        check(s.texts(".star-btn.starred") == ["★", "★"], "the two stars are filled")
        stored = s.script("return JSON.parse(localStorage.getItem('myfavorites'))")
        check([f["name"] for f in stored] == ["Pump 1", "Portal only"], f"and stored ({stored})")
        steps.shot(s, "starred")

        # Favourites: the two starred, and one typed in by hand.
        open_tab(s, 1)
        check(s.wait_for("return document.querySelectorAll('.view-body .device-item').length === 2"),
              "Favourites lists the starred devices")
        s.type_into(".add-input", "Lab router" + ENTER)
        check(s.wait_for("return document.querySelector('.add-input').placeholder === 'Enter address ...'"),
              "after the name the entry line asks for the address")
        s.type_into(".add-input", "10.40.0.99" + ENTER)
        check(s.wait_for("return document.querySelectorAll('.view-body .device-item').length === 3"),
              "the typed entry is added")
        check(s.texts(".view-body .device-name") == ["Pump 1", "Portal only", "Lab router"] and
              s.texts(".device-ip-small") == ["10.40.0.11", "10.40.0.99"],
              f"names and addresses as given ({s.texts('.view-body .device-name')}, {s.texts('.device-ip-small')})")
        steps.shot(s, "favorites")

        click_row(s, "Portal only")
        check(wait_until(lambda: bool(read(opened).strip()), 10),
              "a favourite without an address goes to the user's browser")
        check(read(opened).split() == [PORTAL], f"with the device's portal address ({read(opened)!r})")
        check(not s.exists(".vpn-card"), "and dials nothing")

        connect(s, wid, "favorites", "Pump 1", logs)

        open_tab(s, 0)
        s.wait_for("return document.querySelectorAll('.device-item').length > 0", 20)
        click_row(s, "Press")
        disabled = s.script("return document.querySelectorAll('.device-item.disabled').length")
        check(disabled == 6 and not s.exists(".device-item.disabled .star-btn"),
              f"while dialling, every other row is disabled and shows no star ({disabled})")
        s.click(".vpn-btn--cancel")
        check(s.wait_for("return !document.querySelector('.vpn-card')", 25), "Cancel ends the dial")
        s.wait_for("return !document.querySelector('.device-item.disabled')", 5)
        connect(s, wid, "devices", "Press", logs)

        # The gate, seen from the page: a framework command outside the window's table is
        # refused; the program's own commands pass.
        refused = s.async_script(INVOKE, "plugin:window|set_title", {"label": "main", "value": "x"})
        check(refused == {"ok": False, "error": "Command plugin:window|set_title not allowed by ACL"},
              f"a framework command outside the table is refused ({refused})")
        sealed = s.async_script(INVOKE, "encrypt_secret", {"plaintext": "secret"})
        check(sealed.get("ok") is True, f"encrypt_secret passes ({sealed})")
        opened_back = s.async_script(INVOKE, "decrypt_secret", {"ciphertext": sealed.get("value")})
        check(opened_back == {"ok": True, "value": "secret"}, f"decrypt_secret passes ({opened_back})")
        check(s.async_script(INVOKE, "open_devtools", {}) == {"ok": True, "value": None}, "open_devtools passes")
        s.close_window()
    finally:
        s.close()
    end_simulators(logs)

check.finish()
