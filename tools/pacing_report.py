#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Pacing report: runs the real game in a window under Xvfb and reports how
well it keeps time and what it costs.

usage: tools/pacing_report.py [--play] [--screen WxH] [--fullscreen] [--runs N]
                              [--wine] [BUILD_DIR] [SECONDS]        (build/, 60)

The game runs from a copy of BUILD_DIR's r/ with its frame log on
(UNIBITE_FRAME_LOG), on an X screen of WxH pixels (1600x1200 unless
--screen says otherwise). After the opening it is taken into a round of the
quick mode, so that the frames measured are play frames. Reported:
  frames run, mean interval between frames (target 16.667 ms +- 0.05),
  p99 lateness of a pacing wait's wake-up against its deadline (< 1 ms),
  frames run back to back because their moment had passed, skipped calls
  (StepFrame numbers not consecutive; must be 0), and the game's CPU time
  (per frame, and over wall time: < 3 % of one core, presenting included)
  and the X server's, apart.

With --play, Z is pressed about every 0.7 s through the measured stretch,
so that bites, sparkles, fades and the result screens keep every frame new:
the cost of a round being played rather than watched.

With --wine the game measured is the Windows build's unibite.exe
(build-win/, tools/windows.sh) under Wine, with a Wine prefix of its own in
build-win/pacing-prefix; BUILD_DIR is still the Linux build whose pictures
it reads. The X server's CPU then includes Wine's drawing.

With --fullscreen the game is measured twice on the same X server, once in
its 640x480 window and once switched to full screen by F11 (the picture
magnified by the largest whole factor that fits the screen), and the two
are printed side by side with the ratio of full screen to window. --runs N
measures each N times, window and full screen taking turns, and gives each
figure's range over the runs.
"""

import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache of the desktop helper in the sources
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import x_desktop as xd  # noqa: E402  (the X server, window manager and game helpers)

SCREEN = (1600, 1200)  # the real-window test's screen

def usage(why):
    sys.stderr.write("pacing_report: %s\n" % why)
    sys.stderr.write("usage: tools/pacing_report.py [--play] [--screen WxH] [--fullscreen] "
                     "[--runs N] [BUILD_DIR] [SECONDS]\n")
    sys.exit(2)


def parse_args(argv):
    opts = {"wine": False, "play": False, "fullscreen": False, "screen": SCREEN, "runs": 1}
    rest = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--play":
            opts["play"] = True
        elif a == "--wine":
            opts["wine"] = True
        elif a == "--fullscreen":
            opts["fullscreen"] = True
        elif a in ("--screen", "--runs") or a.startswith("--screen=") or a.startswith("--runs="):
            name, _, value = a.partition("=")
            if not value:
                if not args:
                    usage("%s needs a value" % name)
                value = args.pop(0)
            if name == "--screen":
                try:
                    w, h = (int(v) for v in value.lower().split("x"))
                except ValueError:
                    usage("--screen takes WIDTHxHEIGHT, not %r" % value)
                if w < xd.FRAME_W or h < xd.FRAME_H or w > 16384 or h > 16384:
                    usage("--screen %s: from 640x480 to 16384x16384" % value)
                opts["screen"] = (w, h)
            else:
                try:
                    opts["runs"] = int(value)
                except ValueError:
                    opts["runs"] = 0
                if opts["runs"] < 1:
                    usage("--runs takes a whole number from 1 on, not %r" % value)
        elif a.startswith("--"):
            usage("unknown option %s" % a)
        else:
            rest.append(a)
    if len(rest) > 2:
        usage("too many arguments")
    opts["build"] = os.path.abspath(rest[0] if rest else os.path.join(HERE, "..", "build"))
    try:
        opts["seconds"] = float(rest[1]) if len(rest) > 1 else 60.0
    except ValueError:
        usage("SECONDS must be a number, not %r" % rest[1])
    if not opts["seconds"] > 0:
        usage("SECONDS must be more than 0")
    return opts


def window_size(desktop, wid):
    out = desktop.run(["xdotool", "getwindowgeometry", "--shell", wid])
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(values["WIDTH"]), int(values["HEIGHT"])
    except (KeyError, ValueError):
        return None


def start_game(desktop, build, work, wine):
    """The game in `work`: the Linux build's, or unibite.exe under Wine."""
    if not wine:
        return xd.Game(desktop, build, work)
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows"))
    import wine as w  # noqa: E402  (Wine and the Windows build)
    win = os.environ.get("UNIBITE_WIN_BUILD", os.path.join(HERE, "..", "build-win"))
    prefix = os.path.join(win, "pacing-prefix")
    return w.WineGame(desktop, w.find_wine(prefix), os.path.join(win, "unibite.exe"), work, prefix)


def measure(desktop, build, seconds, play, fullscreen, wine=False):
    """One game, taken into a quick round (in full screen if asked), measured
    for `seconds`; returns its figures."""
    work = tempfile.mkdtemp(prefix="unibite-pacing-")
    try:
        shutil.copytree(os.path.join(build, "r"), os.path.join(work, "r"))
        game = start_game(desktop, build, work, wine)
        xvfb = desktop.xvfb.pid
        game.wait_steps(40)
        if fullscreen:
            desktop.xdotool("key", "F11")
            xd.poll("the game's window to fill the screen",
                    lambda: window_size(desktop, game.wid) == desktop.size)
            game.wait_steps(10)
        game.tap("z", xd.KEY_Z)
        game.wait_steps(90)
        game.tap("z", xd.KEY_Z)
        game.wait_steps(60)
        game.tap("Down", xd.KEY_DOWN)
        game.tap("z", xd.KEY_Z)  # a round of the quick mode, left to run
        game.wait_steps(30)

        first = game.last_step()
        t0, c0, x0 = time.monotonic(), xd.cpu_seconds(game.proc.pid), xd.cpu_seconds(xvfb)
        if play:
            while time.monotonic() - t0 < seconds:
                time.sleep(0.7)
                game.tap("z", xd.KEY_Z, frames=2)
            time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
        else:
            time.sleep(seconds)
        t1, c1, x1 = time.monotonic(), xd.cpu_seconds(game.proc.pid), xd.cpu_seconds(xvfb)
        last = game.last_step()
        log = game.log()
        status = game.quit()
    finally:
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
    if len(numbers) < 2 or not waits:
        raise xd.Failure("too few frames were logged in the measured stretch")
    intervals = [(starts[b] - starts[a]) / 1e6 for a, b in zip(numbers, numbers[1:])]
    waits.sort()
    frames = len(numbers)
    wall = t1 - t0
    return {
        "wall": wall,
        "frames": frames,
        "mean": sum(intervals) / len(intervals),
        "p99": waits[min(len(waits) - 1, int(0.99 * len(waits)))],
        "max_wait": waits[-1],
        "back_to_back": frames - len(waits),
        "skipped": sum(b - a - 1 for a, b in zip(numbers, numbers[1:])),
        "cpu": (c1 - c0) / wall,
        "cpu_ms": 1000 * (c1 - c0) / frames,
        "xcpu": (x1 - x0) / wall,
        "xcpu_ms": 1000 * (x1 - x0) / frames,
        "status": status,
    }


def spread(values, fmt):
    lo, hi = min(values), max(values)
    return fmt % lo if fmt % lo == fmt % hi else (fmt % lo) + " - " + (fmt % hi)


def main():
    opts = parse_args(sys.argv[1:])
    modes = ["window", "fullscreen"] if opts["fullscreen"] else ["window"]
    results = {mode: [] for mode in modes}
    with xd.Desktop(size=opts["screen"], window_manager=True) as desktop:
        for _ in range(opts["runs"]):
            for mode in modes:
                results[mode].append(measure(desktop, opts["build"], opts["seconds"],
                                             opts["play"], mode == "fullscreen", opts["wine"]))

    w, h = opts["screen"]
    scale = max(1, min(w // xd.FRAME_W, h // xd.FRAME_H))
    print("pacing over %d x %.0f s of a round %s under Xvfb on a %dx%d screen%s" %
          (opts["runs"], opts["seconds"], "played (Z every 0.7 s)" if opts["play"] else
           "left to run", w, h, ", unibite.exe under Wine" if opts["wine"] else ""))
    heads = {"window": "640x480 window",
             "fullscreen": "full screen (scale %d, %dx%d)" % (scale, xd.FRAME_W * scale,
                                                             xd.FRAME_H * scale)}

    def verdict(ok):
        return "ok" if ok else "MISSED"

    def all_ok(mode, test):
        return verdict(all(test(r) for r in results[mode]))

    rows = [
        ("frames run", lambda rs: spread([r["frames"] for r in rs], "%d"), None),
        ("frames per second", lambda rs: spread([r["frames"] / r["wall"] for r in rs], "%.2f"),
         None),
        ("mean interval ms", lambda rs: spread([r["mean"] for r in rs], "%.3f"),
         lambda r: abs(r["mean"] - 1000 / 60) <= 0.05),
        ("p99 wake lateness ms", lambda rs: spread([r["p99"] for r in rs], "%.3f"),
         lambda r: r["p99"] < 1.0),
        ("max wake lateness ms", lambda rs: spread([r["max_wait"] for r in rs], "%.3f"), None),
        ("back-to-back frames", lambda rs: spread([r["back_to_back"] for r in rs], "%d"), None),
        ("skipped calls", lambda rs: spread([r["skipped"] for r in rs], "%d"),
         lambda r: r["skipped"] == 0),
        ("game CPU ms per frame", lambda rs: spread([r["cpu_ms"] for r in rs], "%.3f"), None),
        ("game CPU % of a core", lambda rs: spread([100 * r["cpu"] for r in rs], "%.2f"),
         lambda r: r["cpu"] < 0.03),
        ("X server CPU ms/frame", lambda rs: spread([r["xcpu_ms"] for r in rs], "%.3f"), None),
        ("X server CPU % of core", lambda rs: spread([100 * r["xcpu"] for r in rs], "%.2f"),
         None),
        ("exit status", lambda rs: spread([r["status"] for r in rs], "%d"), None),
    ]
    width = 36
    print("%-24s" % "" + "".join("%-*s" % (width, heads[m]) for m in modes))
    for name, show, test in rows:
        cells = []
        for mode in modes:
            cell = show(results[mode])
            if test is not None:
                cell += "  " + all_ok(mode, test)
            cells.append("%-*s" % (width, cell))
        print("%-24s" % name + "".join(cells))
    if opts["fullscreen"]:
        # Full screen against the window of the same run, then over the runs.
        game = [f["cpu"] / wnd["cpu"] for wnd, f in zip(results["window"], results["fullscreen"])
                if wnd["cpu"] > 0]
        xserver = [f["xcpu"] / wnd["xcpu"]
                   for wnd, f in zip(results["window"], results["fullscreen"]) if wnd["xcpu"] > 0]
        print("full screen / window: game CPU %s (target <= 2), X server CPU %s" %
              (spread(game, "%.2f") if game else "-", spread(xserver, "%.2f") if xserver else "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
