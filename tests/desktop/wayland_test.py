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
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache of the helpers in the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_desktop import Desktop, Failure, Game, poll, replay  # noqa: E402

TIMEOUT = 20


def pointer(desktop):
    """Where the X pointer is; weston draws its cursor there."""
    out = desktop.xdotool("getmouselocation", "--shell")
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
    desktop = None
    try:
        desktop = Desktop()
        desktop.start(["weston", "--backend=x11-backend.so", "--use-pixman",
                       "--socket=unibite-test", "--width=800", "--height=600"],
                      env=dict(desktop.env, XDG_RUNTIME_DIR=runtime))
        poll("weston", lambda: os.path.exists(os.path.join(runtime, "unibite-test")),
             timeout=TIMEOUT, interval=0.1)
        game = Game(desktop, build, out, cwd=build, window=False,
                    env={"WAYLAND_DISPLAY": "unibite-test", "SDL_VIDEODRIVER": "wayland",
                         "XDG_RUNTIME_DIR": runtime, "DISPLAY": None})
        poll("the game's frames", lambda: game.last_step() >= 150, timeout=TIMEOUT, interval=0.1)
        # The opening's first picture stands still from frame 30 until Z is
        # pressed, so the screen holds one frame now.
        screen = desktop.screenshot()
        if screen is None:
            raise Failure("no screenshot of the X screen")
        screen.save(os.path.join(out, "wayland-screen.png"))
        cursor = pointer(desktop)
        step = game.last_step()
        frames = replay(build, out, None, step, [step - 1, step], cwd=build)
        seen = [n for n, frame in zip((step - 1, step), frames)
                if shows(screen.data, screen.w, frame.data, cursor)]
        game.proc.terminate()
        game.proc.wait(timeout=TIMEOUT)
        # libdecor, which draws the window's frame, says where it found no
        # plugins; those lines are its own.
        errors = [l for l in game.stderr().splitlines()
                  if "azuki.ttf" not in l and "decorations" not in l and "plugin" not in l]
        ok = bool(seen) and game.proc.returncode == 0 and not errors
        print("wayland: frame %d %s on the screen; exit status %d; stderr %s" %
              (step, "shown" if seen else "NOT shown", game.proc.returncode, errors))
        return 0 if ok else 1
    finally:
        if desktop is not None:
            desktop.close()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
