# SPDX-License-Identifier: MIT
"""What the Windows tests and the pacing report share, and no test of its
own: finding the Windows build and Wine (a test without them is skipped
with ctest's skip status), running a program under Wine in a prefix of the
caller's own, unibite.exe in a window of an X desktop (tests/support/
x_desktop.py), and planning the rounds they play with the Linux replay tool.
"""

import csv
import io
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_desktop import TIMEOUT, Failure, FrameLog, poll, replay as replay_frames  # noqa: E402

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests
SEED = 7
# Wine's audio drivers left out: no audio device, as on a machine without one.
NO_AUDIO = "winealsa.drv,winepulse.drv,wineoss.drv=d"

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


class WineGame(FrameLog):
    """unibite.exe run by Wine on the desktop, in `work`, with its frame log
    and stderr there."""

    def __init__(self, desktop, wine, exe, work, prefix, args=()):
        super().__init__(os.path.join(work, "frames.log"))
        self.desktop, self.work, self.prefix = desktop, work, prefix
        self.err_path = os.path.join(work, "stderr.txt")
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        env = dict(desktop.env, **wine_env(prefix))
        env["DISPLAY"] = desktop.display
        env["WINEDLLOVERRIDES"] += ";" + NO_AUDIO
        env["UNIBITE_FRAME_LOG"] = self.log_path
        with open(self.err_path, "w") as err:
            self.proc = desktop.start([wine, exe] + list(args), env=env, cwd=work, stderr=err)

        def find():
            if self.proc.poll() is not None:
                raise Failure("unibite.exe ended at start-up: " + self.stderr())
            # Wine names the X window's class after the program.
            out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--classname",
                                    os.path.basename(exe)])
            return out.split()[0] if out.split() else None
        self.wid = poll("the game's window", find, timeout=120)

    def stderr(self):
        with open(self.err_path) as f:
            return f.read().strip()

    def tap(self, name, code, frames=3):
        start = self.last_step()
        self.desktop.xdotool("keydown", name)

        def held_for():
            seen = [l for l in self.steps() if int(l[1]) > start and code in self.held(l)]
            return len(seen) >= frames and int(seen[0][1])
        first = poll("key %s to be seen held" % name, held_for)
        self.desktop.xdotool("keyup", name)
        mark = self.last_step()
        poll("key %s to be seen up" % name,
             lambda: any(int(l[1]) > mark and code not in self.held(l) for l in self.steps()))
        return first

    def quit(self):
        """Holds Escape in the focused window until the game ends; returns
        its exit status once Wine's own processes have ended too."""
        self.desktop.xdotool("windowactivate", "--sync", self.wid)
        self.desktop.xdotool("keydown", "Escape")
        try:
            status = self.proc.wait(timeout=TIMEOUT)
        finally:
            self.desktop.xdotool("keyup", "Escape")
        # Wine's own processes (its desktop's, its server) end a little
        # later; the X server must outlive them.
        subprocess.run(["wineserver", "-w"], env=wine_env(self.prefix), timeout=120, check=False)
        return status

    def scene(self, native, work):
        """The scene the game is in after its last step, by the replay."""
        state = os.path.join(work, "scene.csv")
        replay_frames(native, work, self.key_script(), self.last_step(), [], seed=self.seed(), state=state)
        with open(state) as f:
            rows = [line.strip().split(",") for line in f]
        return int(dict(zip(rows[0], rows[-1]))["scene"])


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
