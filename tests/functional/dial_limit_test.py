#!/usr/bin/env python3
"""A dial that never reaches the device: the tunnel comes up, the device link does not. The card
stays at its second stage until the page's 120 s limit ends the attempt with its message."""
import os
import sys
import tempfile
import time

from driver import (Checks, Session, Steps, end_simulators, open_tab, read, row, sign_in, test_env)

HOST, SIM, ARTIFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
DEVICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "devices.json")
steps = Steps(ARTIFACTS, "")
check = Checks()

with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    logs = os.path.join(ARTIFACTS, "dial-limit")
    s = Session(HOST, test_env(home, KSIM_DEVICES=DEVICES, KSIM_STAGE_MS="300",
                               KSIM_DIAL_NEVER_UP="1"), logs)
    try:
        check(sign_in(s), "signed in")
        open_tab(s, 0)
        check(s.wait_for("return document.querySelectorAll('.device-item').length > 0", 20), "the list")
        hangups = read(logs + ".out").count("[ksim] hang-up")  # a save sends one too
        s.click(row("Press"))
        dialled = time.monotonic()
        check(s.wait_for("return document.querySelector('.vpn-progress-step.active')?.textContent "
                         "=== 'Stage 2'", 15), "the tunnel comes up: Stage 2")
        steps.shot(s, "stage-2")
        check(not s.wait_for("return !document.querySelector('.vpn-card--dialing')", 100),
              "and stays there, dialling")
        check(s.wait_for("return !document.querySelector('.vpn-card')", 30), "until the dial limit ends it")
        waited = time.monotonic() - dialled
        check(118 <= waited <= 130, f"after 120 s ({waited:.0f} s)")
        shown = s.text(".error-text")
        check(shown == "Connection timed out. Could not connect to the device.", f"with its message ({shown!r})")
        check(s.exists(".device-item") and not s.exists(".device-item.disabled"),
              "the list stays and takes clicks again")
        check(read(logs + ".out").count("[ksim] hang-up") == hangups + 1, "one hang-up was sent")
        steps.shot(s, "timed-out")
        s.close_window()
    finally:
        s.close()
    end_simulators(logs)

check.finish()
