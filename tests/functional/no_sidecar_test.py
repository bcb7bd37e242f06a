#!/usr/bin/env python3
"""The host without its sidecar: nothing listens and nothing can be started beside it. The page
gives up after its 45 s with the error screen; Restart reloads into a new 45 s limit."""
import os
import shutil
import sys
import tempfile
import time

from driver import Checks, Session, Steps, read, test_env

HOST, SIM, ARTIFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
steps = Steps(ARTIFACTS, "")
check = Checks()

TEXTS = {
    "en": ("Failed to start server",
           "rer2-evuder is not responding on port 47821.\n"
           "Check your antivirus software or restart the application.", "Restart"),
    "de": ("Server konnte nicht gestartet werden",
           "rer2-evuder antwortet nicht auf Port 47821.\n"
           "Überprüfen Sie Ihr Antivirenprogramm oder starten Sie die Anwendung neu.", "Neu starten"),
}
SHOWN = """
const q = (css, how) => { const e = document.querySelector(css); return e ? e[how] : null; };
return [q('.sidecar-error-title', 'textContent'), q('.sidecar-error-desc', 'innerText'),
        q('.sidecar-retry-btn', 'textContent')];"""
ERROR_SHOWN = "return !!document.querySelector('.sidecar-error')"


def error_screen_after(s, started, lang):
    check(not s.wait_for(ERROR_SHOWN, 40), f"{lang}: no error screen in the first 40 s")
    check(s.wait_for(ERROR_SHOWN, 20), f"{lang}: the error screen once the 45 s are over")
    waited = time.monotonic() - started
    check(44 <= waited <= 55, f"{lang}: it came after about 45 s ({waited:.1f} s)")
    shown = s.script(SHOWN)
    check(tuple(shown) == TEXTS[lang], f"{lang}: it shows the texts of the language ({shown})")
    check(s.wait_for("return !document.querySelector('.sidebar, #boot-screen')", 2),
          f"{lang}: it replaces everything else, the boot screen included")
    steps.shot(s, f"error-screen-{lang}")


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    # The host alone in a folder of its own: no simulator beside it to start.
    alone = os.path.join(home, "bin")
    os.makedirs(alone)
    host = shutil.copy2(HOST, alone)
    logs = os.path.join(ARTIFACTS, "no-sidecar")
    started = time.monotonic()
    s = Session(host, test_env(home), logs)
    try:
        error_screen_after(s, started, "en")
        check("failed to spawn sidecar" in read(logs + ".err"),
              f"standard error says the sidecar could not be started ({read(logs + '.err')[-300:]!r})")

        s.script("localStorage.setItem('lang', 'de')")
        s.click(".sidecar-retry-btn")
        started = time.monotonic()
        check(s.wait_for("return !!document.getElementById('boot-screen')", 10),
              "Restart reloads the page: the boot screen is back")
        check(s.text("#boot-label") == "Server wird gestartet…", "with the label of the stored language")
        steps.shot(s, "boot-after-restart")
        error_screen_after(s, started, "de")
        s.close_window()
    finally:
        s.close()

check.finish()
