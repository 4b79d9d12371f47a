#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The game on Wayland: SDL's Wayland driver under a real compositor.

    wayland_test.py BUILD_DIR OUT_DIR

weston runs nested in Xvfb (its X11 backend, pixman rendering: the only
weston backend that offers a seat here). The game starts with
SDL_VIDEODRIVER=wayland, runs for a while, is stopped, and the frame it
showed last must be on the X screen exactly as the replay tool composes
that frame; then it is let go and asked to end, and must end cleanly.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache of x_faults_test in the sources
from x_faults_test import start_xvfb  # noqa: E402

TIMEOUT = 20


def wait_for(what, predicate):
    deadline = time.monotonic() + TIMEOUT
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.1)


def last_step(log):
    steps = [int(l.split()[1]) for l in open(log) if l.startswith("step ")]
    return steps[-1] if steps else 0


def screen_rgb(display, path):
    """The whole X screen as raw RGB bytes, and its width."""
    subprocess.run(["import", "-display", display, "-window", "root", path], check=True)
    width = int(subprocess.run(["identify", "-format", "%w", path], capture_output=True,
                               text=True, check=True).stdout)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    return raw, width


def frame_rgb(path):
    return subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True).stdout


def pointer(env):
    """Where the X pointer is; weston draws its cursor there."""
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env,
                         capture_output=True, text=True, check=True).stdout
    values = dict(l.split("=", 1) for l in out.split())
    return int(values["X"]), int(values["Y"])


def shows(screen, width, frame, cursor):
    """True when the 640 x 480 frame lies on the screen, pixel for pixel,
    but for the 40 x 40 pixels under weston's cursor near `cursor` (its
    picture starts a few pixels above and left of the pointer)."""
    row = 640 * 3
    cx, cy = cursor[0] - 8, cursor[1] - 8
    for anchor_row in (20, 460):  # one of them is clear of the cursor
        anchor = frame[anchor_row * row:(anchor_row + 1) * row]
        start = screen.find(anchor)
        while start >= 0:
            y, x = divmod(start // 3, width)
            y -= anchor_row
            if start % 3 == 0 and y >= 0 and x + 640 <= width and all(
                    same_row(screen, width, frame, x, y, r, cx, cy) for r in range(480)):
                return True
            start = screen.find(anchor, start + 1)
    return False


def same_row(screen, width, frame, x, y, r, cx, cy):
    got = screen[((y + r) * width + x) * 3:((y + r) * width + x + 640) * 3]
    want = frame[r * 640 * 3:(r + 1) * 640 * 3]
    if not cy <= y + r < cy + 40:
        return got == want
    return all(got[i * 3:i * 3 + 3] == want[i * 3:i * 3 + 3]
               for i in range(640) if not cx <= x + i < cx + 40)


def main():
    build = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    runtime = tempfile.mkdtemp(prefix="unibite-wayland-")
    os.chmod(runtime, 0o700)
    procs = []
    try:
        xvfb, display = start_xvfb(24)
        procs.append(xvfb)
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
        weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--use-pixman",
                                   "--socket=unibite-test", "--width=800", "--height=600"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(weston)
        wait_for("weston", lambda: os.path.exists(os.path.join(runtime, "unibite-test")))
        log = os.path.join(out, "wayland-frames.log")
        if os.path.exists(log):
            os.remove(log)  # a log of an earlier run must not be taken for this one's
        game_env = dict(env, WAYLAND_DISPLAY="unibite-test", SDL_VIDEODRIVER="wayland",
                        UNIBITE_FRAME_LOG=log, SDL_AUDIODRIVER="dummy")
        game_env.pop("DISPLAY")
        game = subprocess.Popen([os.path.join(build, "unibite")], cwd=build, env=game_env,
                                stderr=subprocess.PIPE, text=True)
        procs.append(game)
        wait_for("the game's frames", lambda: os.path.exists(log) and last_step(log) >= 150)
        # The opening's first picture stands still from frame 30 until Z is
        # pressed, so the screen holds one frame now.
        screen, width = screen_rgb(display, os.path.join(out, "wayland-screen.png"))
        cursor = pointer(env)
        step = last_step(log)
        shot_args = []
        for n in (step - 1, step):
            shot_args += ["--shot", "%d:%s" % (n, os.path.join(out, "wayland-replay-%d.png" % n))]
        subprocess.run([os.path.join(build, "unibite-replay"), "--frames", str(step)] + shot_args,
                       cwd=build, check=True, stderr=subprocess.DEVNULL)
        seen = [n for n in (step - 1, step)
                if shows(screen, width,
                         frame_rgb(os.path.join(out, "wayland-replay-%d.png" % n)), cursor)]
        game.terminate()
        _, err = game.communicate(timeout=TIMEOUT)
        # libdecor, which draws the window's frame, says where it found no
        # plugins; those lines are its own.
        errors = [l for l in err.splitlines()
                  if "azuki.ttf" not in l and "decorations" not in l and "plugin" not in l]
        ok = bool(seen) and game.returncode == 0 and not errors
        print("wayland: frame %d %s on the screen; exit status %d; stderr %s" %
              (step, "shown" if seen else "NOT shown", game.returncode, errors))
        return 0 if ok else 1
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
