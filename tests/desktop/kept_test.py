#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the window program keeps between runs, in a real X window.

    kept_test.py BUILD_DIR

Under Xvfb with openbox, the real `unibite`:
    - M and F11 are remembered in the settings file, and the next run opens
      in full screen; --windowed opens a window for one run and leaves the
      file as it was;
    - --daily on the day UNIBITE_TODAY names writes a recording with its
      date that verifies headless;
    - --play best:quick shows the best round the replay tool kept: the
      frames before it run at once, the round at the game's pace, and the
      run ends after the result screen.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache of the helpers in the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_desktop import KEY_Z, TIMEOUT, Desktop, Failure, Game, poll  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 960
DATE = "2025-03-01"


def geometry(desktop, game):
    out = desktop.xdotool("getwindowgeometry", game.wid)
    size = [l.split()[1] for l in out.splitlines() if "Geometry:" in l][0]
    return tuple(int(v) for v in size.split("x"))


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def check_settings(desktop, build, work):
    settings = os.path.join(work, "xdg-config", "unibite", "settings")
    game = Game(desktop, build, work)
    game.wait_for_focus()
    game.wait_steps(10)
    if geometry(desktop, game) != (640, 480):
        raise Failure("the first run opened at %s, not 640x480" % (geometry(desktop, game),))
    desktop.xdotool("key", "m")
    poll("the settings to say the sound is off", lambda: "sound off" in read(settings))
    desktop.xdotool("key", "F11")
    poll("the settings to say full screen", lambda: "screen full" in read(settings))
    if game.quit() != 0:
        raise Failure("the game ended with status %d: %s" % (game.proc.returncode, game.stderr()))
    kept = read(settings)

    game = Game(desktop, build, work)
    poll("the next run to open in full screen",
         lambda: geometry(desktop, game) == (SCREEN_W, SCREEN_H))
    game.quit()
    game = Game(desktop, build, work, ["--windowed"])
    game.wait_steps(10)
    if geometry(desktop, game) != (640, 480):
        raise Failure("--windowed opened at %s" % (geometry(desktop, game),))
    game.quit()
    if read(settings) != kept:
        raise Failure("a run with --windowed changed the settings: %r" % read(settings))
    if game.stderr().strip():
        raise Failure("the runs said: %s" % game.stderr())


def check_daily(desktop, build, work):
    rec = os.path.join(work, "daily.rec")
    game = Game(desktop, build, work, ["--daily", "--record", rec], env={"UNIBITE_TODAY": DATE})
    game.wait_for_focus()
    for wait in (40, 60, 40):  # the chart, the rules, the menu's first row
        game.wait_steps(wait)
        game.tap("z", KEY_Z)
    game.wait_steps(400)  # a few items served
    game.quit()
    if "\ndaily %s\n" % DATE not in read(rec):
        raise Failure("the recording does not name its day: %r" % read(rec)[:200])
    r = subprocess.run([os.path.join(build, "unibite-replay"), "--keys", rec, "--verify"],
                       cwd=work, capture_output=True, text=True, timeout=TIMEOUT)
    if r.returncode != 0 or not r.stdout.startswith("verified"):
        raise Failure("the recording of today's challenge does not verify: %s" % r.stderr)


def replay_state(build, work, keys, frames):
    with open(os.path.join(work, "plan.keys"), "w") as f:
        f.write(keys)
    subprocess.run([os.path.join(build, "unibite-replay"), "--keys", "plan.keys", "--seed", "5",
                    "--frames", str(frames), "--state", "plan.csv"],
                   cwd=work, check=True, capture_output=True, timeout=TIMEOUT)
    with open(os.path.join(work, "plan.csv")) as f:
        head, *rows = f.read().split()
    names = head.split(",")
    return [dict(zip(names, map(int, r.split(",")))) for r in rows]


def check_best(desktop, build, work):
    # A quick round begun after a long while on the menu: a bite on the
    # first good item, then one on the next wrong one.
    menu = 1500
    keys = "29 z down\n30 z up\n89 z down\n90 z up\n%d down down\n%d down up\n" % (menu, menu + 1)
    keys += "%d z down\n%d z up\n" % (menu + 2, menu + 3)
    rows = replay_state(build, work, keys, menu + 3 + 90 * 30)
    served = [r for r in rows if r["scene"] == 3 and r["frame"] > 2 and r["frame"] % 90 == 1]
    good = next(r for r in served if r["itemKind"] in (11, 12))
    wrong = next(r for r in served if r["step"] > good["step"] and r["itemKind"] not in (11, 12))
    for r in (good, wrong):
        keys += "%d z down\n%d z up\n" % (r["step"] + 5, r["step"] + 8)
    with open(os.path.join(work, "best.keys"), "w") as f:
        f.write(keys)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg-data"))
    r = subprocess.run([os.path.join(build, "unibite-replay"), "--keys", "best.keys", "--seed",
                        "5", "--frames", str(wrong["step"] + 400), "--keep-bests"],
                       cwd=work, env=env, capture_output=True, text=True, timeout=TIMEOUT)
    if r.returncode != 0 or "a new best in the quick mode: 1 in" not in r.stdout:
        raise Failure("the replay tool kept no best: %s %s" % (r.stdout, r.stderr))
    table = read(os.path.join(work, "xdg-data", "unibite", "bests.txt"))
    line = [l.split() for l in table.splitlines() if l.startswith("quick ")][0]
    start, end = int(line[4]), int(line[4]) + int(line[2])

    game = Game(desktop, build, work, ["--play", "best:quick"])
    status = game.proc.wait(timeout=TIMEOUT + end / 60)
    steps = game.steps()
    if status != 0 or game.last_step() != end + 240:
        raise Failure("--play best:quick ended at frame %d, not %d, status %d: %s" %
                      (game.last_step(), end + 240, status, game.stderr()))
    times = {int(l[1]): int(l[2]) / 1e9 for l in steps}
    skipped = times[start - 61] - times[1]
    shown = times[end] - times[start - 60]
    if skipped > 1.0 or shown < (end - start) / 60 * 0.9:
        raise Failure("%d frames before the round took %.2f s, the %d of the round %.2f s" %
                      (start - 61, skipped, end - start, shown))
    return "the %d frames before the best round in %.2f s, its %d frames in %.2f s" % (
        start - 61, skipped, end - start, shown)


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="unibite-kept-")
    desktop = None
    try:
        shutil.copytree(os.path.join(build, "r"), os.path.join(work, "r"))
        desktop = Desktop(size=(SCREEN_W, SCREEN_H), window_manager=True)
        check_settings(desktop, build, work)
        check_daily(desktop, build, work)
        shown = check_best(desktop, build, work)
    except (Failure, subprocess.SubprocessError) as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    finally:
        if desktop is not None:
            desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    print("kept: settings remembered, today's challenge recorded; shown: " + shown)
    return 0


if __name__ == "__main__":
    sys.exit(main())
