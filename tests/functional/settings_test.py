#!/usr/bin/env python3
"""Sign-in details typed into Settings in the real program: the password is protected by the
host before it is stored, and after a restart it comes back into the field, masked."""
import json
import os
import sys
import tempfile

from driver import Checks, Session, test_env, use_private_bus

use_private_bus()
HOST, ARTIFACTS = sys.argv[1], sys.argv[2]
os.makedirs(ARTIFACTS, exist_ok=True)
check = Checks()

USER = "demo@kestrova.test"
PASSWORD = "pa55 wörd&=+"

STORAGE = """
const all = {};
for (let i = 0; i < localStorage.length; i++) {
  const key = localStorage.key(i);
  all[key] = localStorage.getItem(key);
}
return all;
"""


def no_plain_password(s, when):
    storage = s.script(STORAGE)
    holding = [key for key, value in storage.items() if PASSWORD in value]
    check(not holding, f"{when}: no web-storage value holds the plain password (found in {holding})")
    return storage


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    # A bus address that leads nowhere: no Secret Service answers, so the host keeps its key in
    # the key file under this home, and no keyring daemon is started or asked to prompt.
    env = dict(test_env(home), DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    s = Session(HOST, env)
    try:
        # Nothing is stored, so the page opens Settings once the simulator beside the host answers.
        check(s.wait_for("return !!document.querySelector('.settings-body .settings-save-btn') && "
                         "!document.getElementById('boot-screen')", 30),
              "the Settings view is shown and the boot screen gone")
        s.type_into(".settings-input[type=text]", USER)
        s.type_into(".settings-input[type=password]", PASSWORD)
        s.click(".settings-save-btn")
        check(s.wait_for("return !!document.querySelector('.settings-save-btn.saved')"),
              "the save button shows its saved form")
        check(s.wait_for("return localStorage.getItem('prihlaseni') !== null"), "the login is stored")
        stored = json.loads(no_plain_password(s, "after the save").get("prihlaseni", "{}"))
        check(stored.get("username") == USER, f"the user name is stored in plain (got {stored})")
        check(isinstance(stored.get("password"), str) and len(stored["password"]) > len(PASSWORD),
              "the stored password is the host's protected form")
    finally:
        s.close()

    s = Session(HOST, env)
    try:
        # A stored login without a key file: the page lands on Settings once the key check answers.
        check(s.wait_for("const p = document.querySelector('.settings-input[type=password]');"
                         f"return !!p && p.value === {json.dumps(PASSWORD)}", 30),
              "after a restart the password field holds the password again")
        check(s.script("return document.querySelector('.settings-input[type=password]').type")
              == "password", "the password field is masked")
        check(s.script("return document.querySelector('.settings-input[type=text]').value") == USER,
              "the user name is shown")
        no_plain_password(s, "after the restart")
        s.screenshot(os.path.join(ARTIFACTS, "settings-after-restart.png"))
    finally:
        s.close()

check.finish()
