#!/usr/bin/env python3
"""A user's first days with the program, in the real host driven through WebDriver with the
simulator started beside it: the first start, signing in and sending the key, the device tree,
the display options and the language, the developer card, and the starts that follow."""
import json
import os
import sys
import tempfile

from driver import (DEMO_PASSWORD, DEMO_USER, Checks, Session, Steps, close_window, end_simulators,
                    find_window, key_checks_answered, open_tab, read, test_env, wait_until)

HOST, SIM, ARTIFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
DEVICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "devices.json")
steps = Steps(ARTIFACTS, "")
check = Checks()

USER, PASSWORD = DEMO_USER, DEMO_PASSWORD
LOCKED_TIP = "Nejprve nastavte přihlašovací údaje a VPN konfiguraci"

TABS = "return [...document.querySelectorAll('.sidebar-nav .nav-item')]" \
       ".map(b => ({cls: b.className, tip: b.title, disabled: b.disabled}))"

STORAGE = """
const all = {};
for (let i = 0; i < localStorage.length; i++) all[localStorage.key(i)] = localStorage.getItem(localStorage.key(i));
return all;"""

# Whatever reaches past the window's edges, or text cut off inside its box.
SPILLS = """
const w = window.innerWidth, spills = [];
for (const e of document.querySelectorAll('body *')) {
  const r = e.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) continue;
  const name = (e.className && e.className.baseVal === undefined ? e.className : e.tagName);
  const style = getComputedStyle(e);
  if (r.left < -0.5 || r.right > w + 0.5) spills.push(name + ' reaches ' + Math.round(r.left) + '..' + Math.round(r.right));
  else if (style.overflowY === 'hidden' && e.scrollHeight > e.clientHeight + 1)
    spills.push(name + ' clips its content (' + e.scrollHeight + ' in ' + e.clientHeight + ')');
  else if (e.children.length === 0 && e.innerText && e.scrollWidth > e.clientWidth + 1 && e.clientWidth > 0)
    spills.push(name + ' cuts "' + e.innerText + '"');
}
return {width: w, height: window.innerHeight, page: document.documentElement.scrollWidth, spills};"""


def no_spill(s, where):
    seen = s.script(SPILLS)
    check(seen["width"] == 480 and seen["height"] == 680,
          f"{where}: the page has the window's 480x680 ({seen['width']}x{seen['height']})")
    check(seen["page"] <= 480 and not seen["spills"], f"{where}: nothing spills out ({seen['spills']})")


def tab_states(s):
    return s.script(TABS)


def cloud_requests(logs):
    return read(logs + ".out").count("POST /cloud/getClient 200")


with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    base = test_env(home, KSIM_DEVICES=DEVICES)

    # First start: the simulator takes a moment to listen, so the boot screen can be seen.
    logs = os.path.join(ARTIFACTS, "first-start")
    s = Session(HOST, dict(base, KSIM_LISTEN_DELAY_MS="2500"), logs)
    try:
        check(s.wait_for("return !!document.getElementById('boot-screen')", 20), "the boot screen is shown")
        check(s.text("#boot-label") == "Starting server…",
              f"the boot label is in the browser's language, English here ({s.text('#boot-label')!r})")
        steps.shot(s, "boot-screen")
        check(s.wait_for("return !!document.querySelector('.settings-save-btn') && "
                         "!document.getElementById('boot-screen')", 30),
              "once the sidecar listens, Settings replaces the boot screen")
        # What follows is what the page shows once the sidecar has said there is no key yet; a
        # key sent before that answer is in would be taken back by it.
        check(key_checks_answered(s), "the page has the answers to its key checks")
        tabs = tab_states(s)
        check(len(tabs) == 2 and all("locked" in t["cls"] and t["disabled"] and t["tip"] == LOCKED_TIP
                                     for t in tabs),
              f"both tabs are locked with the Czech tooltip ({tabs})")
        check(s.text(".cert-badge") == "Certificate missing", "the key badge shows the key as missing")
        check(not s.exists(".sc + .sc + .sc + .sc + .sc"), "the developer card is hidden")
        steps.shot(s, "settings-locked")

        # Sign in with the demo account and send a key file.
        s.type_into("#settings-username", USER)
        s.type_into("#settings-password", PASSWORD)
        s.choose_file("input[type=file]", "key.zip", b"PK\x03\x04 demo key")
        check(s.wait_for("return document.querySelector('.cert-badge').classList.contains('ok')"),
              "after the upload the key badge shows the key as present")
        check("key file received" in read(logs + ".out"), "the simulator received the key file")
        s.click(".settings-save-btn")
        check(s.wait_for("return !!document.querySelector('.settings-save-btn.saved')"),
              "the save button shows its saved form")
        check(s.text(".settings-save-btn").strip() == "Saved!", f"it reads Saved! ({s.text('.settings-save-btn')!r})")
        check(s.wait_for("return [...document.querySelectorAll('.sidebar-nav .nav-item')]"
                         ".every(b => !b.disabled && !b.classList.contains('locked'))"),
              "the two tabs unlock")
        check([t["tip"] for t in tab_states(s)] == ["Devices", "Favorites"],
              f"unlocked tabs carry their own names ({tab_states(s)})")
        check(f"credentials received for {USER}" in read(logs + ".out"),
              "the simulator received the sign-in details")
        steps.shot(s, "settings-saved")

        # Devices: three depths of groups, search, hide-offline.
        open_tab(s, 0)
        check(s.wait_for("return document.querySelectorAll('.device-item').length > 0", 20),
              "the device list is shown")
        names = s.texts(".device-item .device-name")
        check(names == ["Head office", "Pump 1", "Pump 2", "Press", "Robot arm", "Spare sensor", "Portal only"],
              f"every device of the account is listed in tree order ({names})")
        headers = s.script("return [...document.querySelectorAll('.group-header')].map(h => h.className)")
        check({"group-header", "group-header group-header--d1", "group-header group-header--d2"} <= set(headers),
              f"groups at three depths ({headers})")
        check(s.text(".status-text") == "OFFLINE", "the link badge reads OFFLINE")
        steps.shot(s, "devices")
        s.type_into(".search-input", "robot")
        check(s.wait_for("return document.querySelector('.search-results-info')?.textContent === '1 devices'"),
              f"a search with a result counts it ({s.text('.search-results-info')!r})")
        check(s.texts(".device-item .device-name") == ["Robot arm"], "only the match is listed")
        steps.shot(s, "search-found")
        s.click(".search-clear")
        s.type_into(".search-input", "zzz")
        check(s.wait_for("return document.querySelector('.search-results-info')?.textContent === 'No results'"),
              "a search without a result says No results")
        check(not s.exists(".device-item"), "and lists nothing")
        steps.shot(s, "search-none")

        open_tab(s, 2)
        s.wait_for("return !!document.querySelector('.toggle-switch')")
        s.click(".toggle-switch")
        check(s.wait_for("return localStorage.getItem('hideDisconnected') === '1'"), "hide-offline is stored")
        requests_before = cloud_requests(logs)
        open_tab(s, 0)
        check(s.wait_for("return document.querySelectorAll('.device-item').length > 0", 20), "the list is back")
        names = s.texts(".device-item .device-name")
        check(names == ["Head office", "Pump 1", "Press", "Robot arm", "Portal only"],
              f"with hide-offline only online devices are listed ({names})")
        check(s.wait_for("return true") and cloud_requests(logs) == requests_before + 1,
              "opening Devices again fetches the list again")
        steps.shot(s, "devices-online-only")

        # The language at run time: German in Settings, and Devices in German.
        open_tab(s, 2)
        s.wait_for("return !!document.querySelector('.settings-select-inline')")
        s.click(".settings-select-inline option[value=de]")
        check(s.wait_for("return document.querySelector('.topbar-title').textContent === 'Einstellungen'"),
              "the language switch changes the texts at once")
        titles = s.texts(".sc-head-title")
        check(titles == ["Anmeldedaten", "Schlüssel hochladen", "Anzeige", "About"],
              f"card titles are German, About stays ({titles})")
        check(s.text(".about-label-muted") == "Dalvern Technologies" and s.text(".about-label") == "Kestrova",
              "the product and maker lines stay")
        check(s.text(".settings-save-btn").strip() == "Speichern", "the save button is German")
        check([t["tip"] for t in tab_states(s)] == ["Geräte", "Favoriten"], f"tab names are German ({tab_states(s)})")
        no_spill(s, "Settings in German")
        steps.shot(s, "settings-german")

        # The developer card: five clicks on the version, then its toggle.
        for _ in range(4):
            s.click(".about-version")
        check(not s.exists(".sc + .sc + .sc + .sc + .sc"), "four clicks leave the developer card hidden")
        s.click(".about-version")
        check(s.wait_for("return [...document.querySelectorAll('.sc-head-title')].some(e => e.textContent === 'Developer')"),
              "the fifth click shows the developer card")
        s.script("document.querySelectorAll('.toggle-switch')[1].click()")
        check(s.wait_for("return localStorage.getItem('devMode') === '1'"), "its toggle stores developer mode")
        s.choose(".settings-select-inline[aria-label='Beim Start anzeigen']", "favorites")
        check(s.wait_for("return localStorage.getItem('startupScreen') === 'favorites'"), "the start screen is stored")
        steps.shot(s, "developer-card")

        requests_before = cloud_requests(logs)
        open_tab(s, 0)
        check(s.wait_for("return document.querySelectorAll('.device-item').length > 0", 20), "Devices in German")
        check(s.text(".topbar-title") == "Geräte" and s.script(
            "return document.querySelector('.search-input').placeholder") == "Geräte suchen...",
              "the Devices texts are German")
        check(s.text(".status-text") == "OFFLINE" and set(s.texts(".device-status-label")) == {"online"},
              f"the fixed texts stay ({s.text('.status-text')}, {set(s.texts('.device-status-label'))})")
        check(cloud_requests(logs) == requests_before + 1, "the list was fetched again")
        no_spill(s, "Devices in German")
        steps.shot(s, "devices-german")
        stored = s.script(STORAGE)
        s.close_window()
        check("[sidecar] [ksim] shutdown requested" in read(logs + ".out"),
              "closing the window sends the simulator its shutdown request")
        check("[sidecar] [ksim] exiting" in read(logs + ".out"), "and the simulator ends")
    finally:
        s.close()
    check(PASSWORD not in json.dumps(stored), "web storage holds no plain password")

    # The next start: the stored language shows on the boot screen, the developer tools open,
    # and with the simulator's key file gone the start screen gives way to Settings, locked.
    logs = os.path.join(ARTIFACTS, "second-start")
    s = Session(HOST, dict(base, KSIM_LISTEN_DELAY_MS="2500", KSIM_SLOW_MS="1500"), logs)
    try:
        check(s.wait_for("return !!document.getElementById('boot-label')", 20), "the boot screen is back")
        check(s.text("#boot-label") == "Server wird gestartet…",
              f"its label is in the stored language ({s.text('#boot-label')!r})")
        steps.shot(s, "boot-german")
        check(s.wait_for("return document.querySelector('.topbar-title')?.textContent === 'Oblíbené'", 30),
              "the stored start screen, Favourites, is shown once ready")
        s.wait_for("return !document.getElementById('boot-screen')")
        steps.shot(s, "start-on-favorites")
        inspector = find_window("Web Inspector", 15)
        check(len(inspector) == 1, "developer mode opens the inspector at start")
        # Without a window manager it lies over the program's window; closed, the rest can be seen.
        for window in inspector:
            close_window(window)
        check(wait_until(lambda: not find_window("Web Inspector", 0), 5), "the inspector closes as a window does")
        check(s.wait_for("return document.querySelector('.topbar-title')?.textContent === 'Einstellungen'", 20),
              "without the key file it switches to Settings")
        tabs = tab_states(s)
        check(all(t["disabled"] and t["tip"] == LOCKED_TIP for t in tabs), f"with the tabs locked ({tabs})")
        check(s.wait_for("return document.getElementById('settings-password').value === "
                         f"{json.dumps(PASSWORD)}", 20), "the password is back in its field")
        check(s.script("return document.getElementById('settings-password').type") == "password",
              "masked")
        check(s.script("return document.getElementById('settings-username').value") == USER, "the user name is back")
        check(s.script("return document.querySelector('.settings-select-inline').value") == "de", "German is chosen")
        check(s.exists(".toggle-switch.on"), "hide-offline is still on")
        check(PASSWORD not in json.dumps(s.script(STORAGE)), "web storage still holds no plain password")
        no_spill(s, "Settings with the developer card, in German")
        steps.shot(s, "settings-after-restart")
        s.close_window()
    finally:
        s.close()

    # With the key file present the stored start screen stays.
    logs = os.path.join(ARTIFACTS, "third-start")
    s = Session(HOST, dict(base, KSIM_CERTIFICATE="1"), logs)
    try:
        check(s.wait_for("return document.querySelector('.topbar-title')?.textContent === 'Oblíbené'", 30),
              "with the key file the program starts on Favourites")
        check(s.wait_for("return [...document.querySelectorAll('.sidebar-nav .nav-item')]"
                         ".every(b => !b.disabled)", 10), "with the tabs unlocked")
        check(not s.wait_for("return document.querySelector('.topbar-title')?.textContent !== 'Oblíbené'", 3),
              "and stays there")
        for window in find_window("Web Inspector", 10):  # developer mode is still on
            close_window(window)
        wait_until(lambda: not find_window("Web Inspector", 0), 5)
        steps.shot(s, "favorites-with-key")
        s.close_window()
    finally:
        s.close()
    end_simulators(*(os.path.join(ARTIFACTS, run) for run in ("first-start", "second-start", "third-start")))

check.finish()
