#!/usr/bin/env python3
"""The simulator failing at each step a user meets: the sign-in refused, no device list, and a
device ping and then the status poll failing in the middle of a connection. The user sees the
page's own texts, and nothing hangs."""
import os
import sys
import tempfile

from driver import (Checks, Session, Steps, end_simulators, open_tab, read, row, sign_in, test_env)

HOST, SIM, ARTIFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
DEVICES = os.path.join(FIXTURES, "devices.json")
steps = Steps(ARTIFACTS, "")
check = Checks()
runs = []


def start(home, name, **knobs):
    logs = os.path.join(ARTIFACTS, name)
    runs.append(logs)
    return Session(HOST, test_env(home, **knobs), logs), logs


def error_line(s):
    s.wait_for("return !document.querySelector('.loading-cloud') && "
               "!!document.querySelector('.error-text')", 20)
    return s.text(".error-text")


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    # The cloud refuses the details: the demo account has another password today.
    s, logs = start(home, "sign-in-refused", KSIM_DEVICES=DEVICES, KSIM_DEMO_PASSWORD="changed")
    try:
        check(sign_in(s), "the details are saved and the key sent")
        open_tab(s, 0)
        shown = error_line(s)
        check(shown == "Invalid username or password.", f"a refused sign-in says so ({shown!r})")
        check(not s.exists(".device-item") and not s.exists(".loading-cloud"),
              "no list and no loading line left behind")
        check("cloud sign-in refused" in read(logs + ".err"), "the simulator refused it")
        steps.shot(s, "sign-in-refused")
        s.close_window()
    finally:
        s.close()

    # The stored details stay; from now on the simulator starts with the key file.
    s, logs = start(home, "no-device-list", KSIM_DEVICES=os.path.join(FIXTURES, "no-devices.json"),
                    KSIM_CERTIFICATE="1")
    try:
        check(s.wait_for("return document.querySelector('.topbar-title')?.textContent === 'Devices'", 30),
              "signed in, the program starts on Devices")
        shown = error_line(s)
        check(shown == "Cloud Not Connected! Check username and password.",
              f"an answer without a device list says the cloud is not connected ({shown!r})")
        check(not s.exists(".device-item"), "and lists nothing")
        steps.shot(s, "no-device-list")
        s.close_window()
    finally:
        s.close()

    # Connected, the device does not answer its ping, and then the status poll fails too.
    s, logs = start(home, "failing-pings", KSIM_DEVICES=DEVICES, KSIM_CERTIFICATE="1",
                    KSIM_STAGE_MS="300", KSIM_DEVICE_PING_FAIL="1", KSIM_PING_FAIL_AFTER_UP="1")
    try:
        check(s.wait_for("return document.querySelectorAll('.device-item').length > 0 && "
                         "!document.getElementById('boot-screen')", 30), "the list, the boot screen gone")
        s.click(row("Pump 1"))
        check(s.wait_for("return !!document.querySelector('.vpn-card--connected')", 20), "connected")
        check(s.wait_for("return !!document.querySelector('.vpn-ping.ping-wait')", 10) and
              s.text(".vpn-ping") == "— ms", f"a ping without an answer reads — ms ({s.text('.vpn-ping')!r})")
        check(s.wait_for("return !!document.querySelector('.vpn-ifaces-loading')", 15),
              "once the status poll fails, the interfaces give way to the loading line")
        check(s.text(".vpn-ifaces-loading") == "Loading interfaces...", f"({s.text('.vpn-ifaces-loading')!r})")
        check(s.exists(".vpn-card--connected") and s.text(".status-text") == "OFFLINE",
              "the connection stays, the link badge reads OFFLINE")
        check("ping fails" in read(logs + ".err"), "the simulator's /ping failed")
        steps.shot(s, "failing-pings")
        s.click(".vpn-btn--disconnect")
        check(s.wait_for("return !document.querySelector('.vpn-card')", 15),
              "Disconnect still ends it: the failing poll counts as the link down")
        steps.shot(s, "failing-pings-idle")
        s.close_window()
    finally:
        s.close()
    end_simulators(*runs)

check.finish()
