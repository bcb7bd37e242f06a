#!/usr/bin/env python3
"""Starts the real host and looks at its window the way a window manager and a person would:
title, size, size hints, and what the window shows while the sidecar is still coming up."""
import os
import re
import subprocess
import sys
import tempfile
import time

from driver import Checks, find_window, test_env, use_private_bus

use_private_bus()
HOST, ARTIFACTS = sys.argv[1], sys.argv[2]
os.makedirs(ARTIFACTS, exist_ok=True)
check = Checks()


def start(home, extra_env):
    # Arguments are ignored by the host; passing some shows that they change nothing.
    return subprocess.Popen([HOST, "--ignored", "arguments"], env=test_env(home, **extra_env),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pixel_stats(png):
    # Mean colour of the window's middle band, where only the boot screen's ground and dots are.
    out = subprocess.run(["convert", png, "-crop", "440x160+20+420", "-resize", "1x1!",
                          "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
    m = re.search(r"\((\d+),(\d+),(\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else None


# The engine's helper processes may still be writing caches as they go down.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
    # The simulator stands beside the host; told never to listen, it keeps the boot screen up.
    proc = start(home, {"KSIM_NEVER_LISTEN": "1"})
    try:
        ids = find_window("Kestrova")
        check(len(ids) == 1, f"one top-level window titled Kestrova (found {len(ids)})")
        if ids:
            wid = ids[0]
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
            w = int(re.search(r"Width: (\d+)", info).group(1))
            h = int(re.search(r"Height: (\d+)", info).group(1))
            check((w, h) == (480, 680), f"window is 480x680 (is {w}x{h})")
            hints = subprocess.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], capture_output=True,
                                   text=True).stdout
            mins = re.search(r"minimum size: (\d+) by (\d+)", hints)
            maxs = re.search(r"maximum size: (\d+) by (\d+)", hints)
            check(bool(mins and maxs and mins.groups() == maxs.groups() == ("480", "680")),
                  "size hints pin the size (not resizable)")
            time.sleep(3)  # let the page paint
            shot = os.path.join(ARTIFACTS, "boot-screen.png")
            subprocess.run(["import", "-window", wid, shot], check=True)
            mean = pixel_stats(shot)
            print("mean colour of the middle band:", mean)
            check(mean is not None and all(c < 40 for c in mean) and mean[2] >= mean[0],
                  "the boot screen's dark ground is painted")
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()

check.finish()
