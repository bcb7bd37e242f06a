#!/usr/bin/env python3
"""The real program driven through WebDriver: page calls through the real bridge, and web
storage that survives a restart."""
import sys
import tempfile

from driver import INVOKE, Checks, Session, test_env, use_private_bus

use_private_bus()
HOST = sys.argv[1]

# Each kind of frame that page script can make, each holding a script that reports to the top
# frame that it ran and then calls a command with the top frame's key through its own handler.
FRAME_PROBE = r"""
const done = arguments[0];
const marks = [];
addEventListener('message', e => marks.push(String(e.data)));
const inner = name => `<script>
  parent.postMessage('${name} ran', '*');
  try {
    const key = parent.__KESTROVA_BRIDGE__.key;
    webkit.messageHandlers.kestrova.postMessage({key, cmd: 'open_devtools'})
      .then(r => parent.postMessage('${name} answered', '*'));
  } catch (e) {}
<\/script>`;
const blob = URL.createObjectURL(new Blob([inner('blob')], {type: 'text/html'}));
const kinds = {
  srcdoc: f => { f.srcdoc = inner('srcdoc'); },
  data: f => { f.src = 'data:text/html,' + encodeURIComponent(inner('data')); },
  blob: f => { f.src = blob; },
  blank: f => { f.src = 'about:blank'; },
  own: f => { f.src = 'kestrova://localhost/index.html'; },
};
const made = {};
for (const [name, setup] of Object.entries(kinds)) {
  const f = document.createElement('iframe');
  setup(f);
  document.body.appendChild(f);
  made[name] = f;
}
let worker = 'made';
try { new Worker(URL.createObjectURL(new Blob(['postMessage(1)']))); } catch (e) { worker = String(e); }
setTimeout(() => {
  let own;
  try { own = made.own.contentWindow.location.href; } catch (e) { own = String(e); }
  for (const f of Object.values(made)) f.remove();
  done({marks, own, worker});
}, 2500);
"""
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

        frames = s.async_script(FRAME_PROBE)
        check(frames["marks"] == [], f"no frame's own script runs or reaches the bridge ({frames})")
        check(frames["own"] == "about:blank", f"a frame never loads the page itself ({frames})")
        check(frames["worker"].startswith("SecurityError"),
              f"a worker from anything but the page is refused ({frames['worker']})")

        s.script("localStorage.setItem('storage-probe', 'kept')")
        # Closed as its user closes it: ended by the automation instead, the engine may not have
        # written the storage down yet.
        s.close_window()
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
