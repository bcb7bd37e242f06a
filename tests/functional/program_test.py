#!/usr/bin/env python3
"""The real program driven through WebDriver: page calls through the real bridge, and web
storage that survives a restart."""
import sys
import tempfile

from driver import INVOKE, Checks, Session, test_env

HOST = sys.argv[1]
check = Checks()


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    env = test_env(home, KSIM_NEVER_LISTEN="1")
    s = Session(HOST, env)
    try:
        check(s.wait_for("return document.readyState === 'complete' && "
                         "location.href === 'kestrova://localhost/index.html'"),
              "the page loads from the page origin")
        check(s.script("return typeof window.__KESTROVA_BRIDGE__.key") == "string",
              "the bridge key is in the top frame")

        def call(cmd, args):
            return s.async_script(INVOKE, cmd, args)

        cases = [
            ("not_a_command", {}, {"ok": False, "error": "command not_a_command not found"}),
            ("Open_devtools", {}, {"ok": False, "error": "command Open_devtools not found"}),
            ("open_devtools", {"extra": 1, "window": "other"}, {"ok": True, "value": None}),
        ]
        for cmd, args, expected in cases:
            answer = call(cmd, args)
            check(answer == expected, f"{cmd} {args} answers {expected} (got {answer})")
        for cmd, arg in (("encrypt_secret", "plaintext"), ("decrypt_secret", "ciphertext")):
            answer = call(cmd, {})
            check(answer.get("ok") is False and f"`{arg}`" in answer.get("error", "")
                  and f"`{cmd}`" in answer.get("error", ""),
                  f"{cmd} without {arg} is the framework's argument error (got {answer})")

        wrong_key = s.async_script("""
            const done = arguments[0];
            window.webkit.messageHandlers.kestrova.postMessage({key: 'guess', cmd: 'open_devtools'})
              .then(r => done(r), e => done({transport: String(e)}));""")
        check(wrong_key.get("ok") is False, f"a message without the key is refused ({wrong_key})")

        s.script("localStorage.setItem('storage-probe', 'kept')")
    finally:
        s.close()

    s = Session(HOST, env)
    try:
        s.wait_for("return document.readyState === 'complete'")
        kept = s.script("return localStorage.getItem('storage-probe')")
        check(kept == "kept", f"web storage survives a restart (got {kept!r})")
    finally:
        s.close()

check.finish()
