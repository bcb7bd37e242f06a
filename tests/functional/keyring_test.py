#!/usr/bin/env python3
"""The saved password under the real keyring daemon as a user meets it: saved while the keyring
is open, then the keyring is locked; reading the password back shows the keyring's own unlock
prompt, and the user dismisses it: the call fails with its error text and the key stays as it
was. The next read asks again; the user types the keyring's password and the first blob opens."""
import base64
import os
import subprocess
import sys
import tempfile

from driver import INVOKE, Checks, Session, end_simulators, find_window, test_env, wait_until

HOST, SIM, ARTIFACTS = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(ARTIFACTS, exist_ok=True)
check = Checks()

LOGIN = "/org/freedesktop/secrets/collection/login"
PROMPT_TITLE = "Unlock Login Keyring"
# tests/support/with-secret-service made the keyring with this password.
KEYRING_PASSWORD = "test"

# Starts a host command and leaves its answer in a page global, so the test can act on the prompt
# while the call waits.
START = """
const [cmd, args] = arguments;
const b = window.__KESTROVA_BRIDGE__;
window.__answer = null;
window.webkit.messageHandlers.kestrova.postMessage({key: b.key, cmd, args})
  .then(r => { window.__answer = r; }, e => { window.__answer = {transport: String(e)}; });
"""


def lock_keyring():
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                    "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", f"['{LOGIN}']"],
                   check=True, capture_output=True)


def answer(s, timeout=30):
    found = wait_until(lambda: s.script("return window.__answer"), timeout)
    return s.script("return window.__answer") if found else None


def at_prompt(*xdotool_steps):
    """Acts on the keyring's prompt window as a person at the keyboard does."""
    ids = find_window(PROMPT_TITLE, 30)
    if not ids:
        return False
    subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], check=True)
    for step in xdotool_steps:
        subprocess.run(["xdotool"] + step, check=True)
    return True


# The keyring daemon starts its prompt window through the bus, which must know the display.
subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)

def start(home, logs):
    s = Session(HOST, test_env(home), logs)
    s.wait_for("return document.readyState === 'complete' && !!window.__KESTROVA_BRIDGE__")
    return s


with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    logs = os.path.join(ARTIFACTS, "keyring")
    s = start(home, logs + "-first")
    try:
        sealed = s.async_script(INVOKE, "encrypt_secret", {"plaintext": "hunter2"})
        check(sealed.get("ok") is True and base64.b64decode(sealed["value"])[0] == 0x01,
              f"the password is sealed with the keyring's key ({sealed})")
        blob = sealed.get("value", "")
        s.close_window()
    finally:
        s.close()

    # The next day: the keyring is locked when the program starts.
    lock_keyring()
    s = start(home, logs)
    try:
        s.script(START, "decrypt_secret", {"ciphertext": blob})
        check(at_prompt(), "reading it back shows the keyring's unlock prompt")
        meanwhile = s.async_script(INVOKE, "decrypt_secret", {"ciphertext": "Heslo!"})
        check(meanwhile == {"ok": False, "error": "Invalid symbol 33, offset 5."},
              f"the page's other calls are answered while the prompt waits ({meanwhile})")
        at_prompt(["key", "Escape"])
        dismissed = answer(s)
        check(dismissed == {"ok": False, "error": "DPAPI decrypt failed"},
              f"the dismissed prompt fails the call with its error text ({dismissed})")
        check(not os.path.exists(os.path.join(home, "data", "com.dalvern.kestrova", "master.key")),
              "and no key file takes the keyring's place")

        s.script(START, "decrypt_secret", {"ciphertext": blob})
        check(at_prompt(["type", "--delay", "50", KEYRING_PASSWORD], ["key", "Return"]),
              "the next read asks again")
        opened = answer(s)
        check(opened == {"ok": True, "value": "hunter2"},
              f"unlocked, the password saved first opens ({opened})")
        s.close_window()
    finally:
        s.close()
    end_simulators(logs + "-first", logs)

check.finish()
