# SPDX-License-Identifier: MIT
"""What the Windows tests share: finding the Windows build and Wine (a test
without them is skipped with ctest's skip status), running a program under
Wine in a prefix of the tests' own, and planning the rounds they play with
the Linux replay tool.
"""

import csv
import io
import os
import shutil
import subprocess
import sys

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests
SEED = 7

PLAY_MODES = (2, 3, 4)  # the slow, quick and long quick modes' scenes
GAME_OVER, CLEAR, OPENING = 5, 6, 0
CYCLE = {2: 180, 3: 90, 4: 90}
TARGET = {2: 10, 3: 30, 4: 200}
GOOD = {11, 12}


def skip(why):
    print("windows: skipped: %s" % why)
    sys.exit(SKIP)


def fail(why):
    sys.stderr.write("windows: %s\n" % why)
    sys.exit(1)


def wine_env(prefix):
    """The environment of a Wine run: its own prefix, no debug chatter, no
    desktop integration, no Gecko or Mono installers asked for."""
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    return env


def find_wine(prefix):
    """Wine, with the prefix made (its first start takes some seconds)."""
    wine = shutil.which("wine")
    if wine is None or not os.path.exists("/usr/lib/wine/wine64"):
        skip("Wine (64-bit) is not installed (tools/setup.sh test installs it)")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run([wine, "wineboot", "--init"], env=wine_env(prefix), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=False)
        subprocess.run(["wineserver", "-w"], env=wine_env(prefix), timeout=300, check=False)
    return wine


def windows_build(root):
    build = os.environ.get("UNIBITE_WIN_BUILD", os.path.join(root, "build-win"))
    if not os.path.exists(os.path.join(build, "unibite-replay.exe")):
        skip("no Windows build in %s (tools/windows.sh makes it; it needs MinGW-w64)" % build)
    return build


def replay(tool, cwd, args, wine=None, prefix=None, timeout=600):
    """Runs a replay tool (under Wine when `wine` is given) in `cwd`."""
    command = ([wine] if wine else []) + [tool] + list(args)
    env = wine_env(prefix) if wine else None
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout)
    return result


def rows(trace_text):
    return [{k: int(v) for k, v in row.items()} for row in csv.DictReader(io.StringIO(trace_text))]


class Planner:
    """Plans a round in a mode as the browser test does: Z through the
    opening, the cursor moved to the mode, bites on good items and then
    one on a wrong item (unless the good ones clear the round), the result
    screen, back to the menu and Escape. The Linux replay tool tells which
    servings are good."""

    def __init__(self, tool, work):
        self.tool, self.work = tool, work

    def trace(self, events, frames):
        keys = os.path.join(self.work, "plan.keys")
        with open(keys, "w") as f:
            f.write(script(events))
        out = os.path.join(self.work, "plan.csv")
        result = replay(self.tool, self.work,
                        ["--keys", keys, "--frames", str(frames), "--seed", str(SEED), "--state", out])
        if result.returncode != 0:
            fail("the Linux replay tool failed while planning: " + result.stderr.strip())
        with open(out) as f:
            return rows(f.read())

    def tap_through(self, events, start, scene, frames):
        trial = list(events)
        for f in range(start, start + 1500, 45):
            tap(trial, f, "z")
        trace = self.trace(trial, frames)
        left = first(trace, start, lambda r: r["scene"] != scene)
        if left < 0:
            fail("the replay never left scene %d" % scene)
        events.extend(e for e in trial[len(events):] if e[0] < left)
        return left

    def plan(self, mode, good):
        events = []
        menu = self.tap_through(events, 40, OPENING, 1200)
        for i in range(mode - PLAY_MODES[0]):
            tap(events, menu + 60 + 30 * i, "down")
        tap(events, menu + 150, "z")
        long = menu + 150 + 200 * CYCLE[mode]
        trace = self.trace(events, long)
        start = first(trace, menu, lambda r: r["scene"] == mode)
        if start < 0:
            fail("the replay never began mode %d" % mode)
        bitten, wrong = 0, good >= TARGET[mode]
        for r in trace:
            if r["step"] < start or r["frame"] % CYCLE[mode] != 5 or r["bite"] != 0:
                continue
            if bitten < good and r["itemKind"] in GOOD:
                tap(events, r["step"] + 1, "z")
                bitten += 1
            elif bitten == good and not wrong and r["itemKind"] not in GOOD:
                tap(events, r["step"] + 1, "z")
                wrong = True
            if bitten == good and wrong:
                break
        trace = self.trace(events, long)
        result = first(trace, start, lambda r: r["scene"] in (GAME_OVER, CLEAR))
        if result < 0:
            fail("the round in mode %d never ended" % mode)
        scene = next(r["scene"] for r in trace if r["step"] == result)
        back = self.tap_through(events, result + 150, scene, result + 2000)
        tap(events, back + 40, "escape")
        return events, back + 60


def tap(events, frame, key):
    events.append((frame, key, True))
    events.append((frame + 3, key, False))


def script(events):
    return "".join("%d %s %s\n" % (f, k, "down" if d else "up") for f, k, d in sorted(events, key=lambda e: e[0]))


def first(trace, start, test):
    return next((r["step"] for r in trace if r["step"] >= start and test(r)), -1)
