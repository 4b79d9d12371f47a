#!/usr/bin/env python3
"""Pacing report: runs the real game in a window under Xvfb and reports how
well it keeps time and what it costs.

usage: tools/pacing_report.py [--play] [BUILD_DIR] [SECONDS]   (build/, 60)

The game runs from a copy of BUILD_DIR's r/ with its frame log on
(UNIBITE_FRAME_LOG). After the opening it is taken into a round of the quick
mode, so that the frames measured are play frames. Reported:
  frames run, mean interval between frames (target 16.667 ms +- 0.05),
  p99 lateness of a pacing wait's wake-up against its deadline (< 1 ms),
  frames run back to back because their moment had passed, skipped calls
  (StepFrame numbers not consecutive; must be 0), and the game's CPU time
  over wall time (< 3 % of one core, presenting included; the X server's
  share is given apart).

With --play, Z is pressed about every 0.7 s through the measured stretch,
so that bites, sparkles, fades and the result screens keep every frame new:
the cost of a round being played rather than watched.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
import window_test as wt  # noqa: E402  (the X server, window manager and game helpers)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    args = sys.argv[1:]
    play = "--play" in args
    args = [a for a in args if a != "--play"]
    build = os.path.abspath(args[0] if args else os.path.join(HERE, "..", "build"))
    seconds = float(args[1]) if len(args) > 1 else 60.0
    work = tempfile.mkdtemp(prefix="unibite-pacing-")
    desktop = None
    try:
        shutil.copytree(os.path.join(build, "r"), os.path.join(work, "r"))
        desktop = wt.Desktop(work)
        game = wt.Game(desktop, build, work)
        xvfb = desktop.procs[0].pid
        game.wait_steps(40)
        game.tap("z", wt.KEY_Z)
        game.wait_steps(90)
        game.tap("z", wt.KEY_Z)
        game.wait_steps(60)
        game.tap("Down", wt.KEY_DOWN)
        game.tap("z", wt.KEY_Z)  # a round of the quick mode, left to run
        game.wait_steps(30)

        first = game.last_step()
        t0, c0, x0 = time.monotonic(), cpu_seconds(game.proc.pid), cpu_seconds(xvfb)
        if play:
            while time.monotonic() - t0 < seconds:
                time.sleep(0.7)
                game.tap("z", wt.KEY_Z, frames=2)
            time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
        else:
            time.sleep(seconds)
        t1, c1, x1 = time.monotonic(), cpu_seconds(game.proc.pid), cpu_seconds(xvfb)
        last = game.last_step()
        log = game.log()
        # Held until the game has seen it: a key pressed and released between
        # two frames is never seen.
        desktop.xdotool("keydown", "Escape")
        status = game.proc.wait(timeout=10)
        desktop.xdotool("keyup", "Escape")
    finally:
        if desktop is not None:
            desktop.close()
        shutil.rmtree(work, ignore_errors=True)

    # The measured stretch: steps first+1 .. last, and the waits between them.
    starts, waits, step, numbers = {}, [], None, []
    for line in log:
        if line[0] == "step":
            step = int(line[1])
            if first < step <= last:
                starts[step] = int(line[2])
                numbers.append(step)
        elif line[0] == "wait" and step is not None and first <= step < last:
            waits.append((int(line[2]) - int(line[1]) * 1000000) / 1e6)
    skipped = sum(b - a - 1 for a, b in zip(numbers, numbers[1:]))
    intervals = [(starts[b] - starts[a]) / 1e6 for a, b in zip(numbers, numbers[1:])]
    frames = len(numbers)
    mean = sum(intervals) / len(intervals)
    waits.sort()
    p99 = waits[min(len(waits) - 1, int(0.99 * len(waits)))]
    back_to_back = frames - len(waits)
    wall = t1 - t0
    cpu = (c1 - c0) / wall
    xcpu = (x1 - x0) / wall

    def verdict(ok):
        return "ok" if ok else "MISSED"

    print("pacing over %.1f s of a round %s in a 640x480 window under Xvfb" %
          (wall, "played (Z every 0.7 s)" if play else "left to run"))
    print("frames run            %d (%.2f per second)" % (frames, frames / wall))
    print("mean interval         %.3f ms (target 16.667 +- 0.05)  %s" %
          (mean, verdict(abs(mean - 1000 / 60) <= 0.05)))
    print("p99 wake lateness     %.3f ms (max %.3f; target < 1)  %s" %
          (p99, waits[-1], verdict(p99 < 1.0)))
    print("back-to-back frames   %d" % back_to_back)
    print("skipped calls         %d  %s" % (skipped, verdict(skipped == 0)))
    print("game CPU / wall       %.2f %% of one core (target < 3)  %s" %
          (100 * cpu, verdict(cpu < 0.03)))
    print("X server CPU / wall   %.2f %% of one core" % (100 * xcpu))
    print("exit status           %d" % status)
    return 0


if __name__ == "__main__":
    sys.exit(main())
