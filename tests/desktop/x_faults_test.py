#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window program against unkind X servers and clients.

    x_faults_test.py BUILD_DIR

Each case starts its own Xvfb (no window manager), runs BUILD_DIR/unibite
there, does something to it and checks its exit status and what it printed:
    - a 30-bit screen: the game runs (SDL converts to the screen's pixels);
    - started from another folder: it finds its pictures and sounds beside
      itself and says nothing;
    - an 8-bit screen: one clear line, status 1;
    - the window destroyed by another client: as good as closed, status 0,
      nothing printed;
    - the window made too large for a surface: the failure said once, the
      recovery said once, no busy loop;
    - a termination request while start-up hangs (in fontconfig, on a FIFO
      its configuration includes) ends the program at once, as a close;
    - SDL's own input files (the gamepad mappings, the disk audio driver's
      output) naming a FIFO: the game runs after one line, and ends cleanly;
    - on a German layout, the key labelled Z bites.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache of the helpers in the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_desktop import Desktop, Game, cpu_seconds  # noqa: E402

TIMEOUT = 20
# The game's environment beside the desktop's: a runtime folder, as a
# session has one. The sound goes nowhere (Game's default), without a line
# about it.
QUIET = {"XDG_RUNTIME_DIR": tempfile.gettempdir()}


def run_case(build, depth, action, cwd=None):
    """Runs the game (in `cwd`, else in the build folder), applies `action`,
    and returns (status, stderr lines) with the line about the missing
    optional font left out."""
    with tempfile.TemporaryDirectory() as work, Desktop(depth=depth) as desktop:
        game = Game(desktop, build, work, env=QUIET, cwd=cwd or build, window=False)
        if action is not None:
            action(desktop, game)
        return game.end()


def run_then_end(desktop, game):
    """Lets the game show its window for a moment, then asks it to end as a
    desktop session would (without a window manager there is no focus to
    send it keys)."""
    game.wait_window()
    time.sleep(1.0)
    game.proc.terminate()


def destroy_window(desktop, game):
    wid = game.wait_window()
    time.sleep(0.5)
    desktop.xdotool("windowclose", wid)


def oversize_window(desktop, game, measured):
    """Makes the window too large for a surface, notes the game's CPU share
    for a second while it cannot draw, then gives it a sane size again."""
    wid = game.wait_window()
    time.sleep(0.5)
    desktop.xdotool("windowsize", wid, "32767", "32767")
    time.sleep(1.0)
    before = cpu_seconds(game.proc.pid)
    time.sleep(1.0)
    measured["cpu"] = cpu_seconds(game.proc.pid) - before
    desktop.xdotool("windowsize", wid, "800", "600")
    run_then_end(desktop, game)


def german_layout(build):
    """On a German layout the key labelled Z (in Y's place) bites, and the
    key in Z's place, labelled Y, does not: xdotool types by key symbol."""
    with tempfile.TemporaryDirectory() as work, Desktop() as desktop:
        desktop.run(["setxkbmap", "-layout", "de"], check=True)
        game = Game(desktop, build, work, env=QUIET, cwd=build)
        time.sleep(0.5)
        desktop.xdotool("windowfocus", "--sync", game.wid)
        for key in ("z", "y"):
            desktop.xdotool("keydown", key)
            time.sleep(0.3)
            desktop.xdotool("keyup", key)
            time.sleep(0.3)
        game.proc.terminate()
        game.proc.wait(timeout=TIMEOUT)
        # The keys held, in the order the frames saw them.
        held = []
        for step in game.steps():
            if step[4] not in ("-", "unreadable") and (not held or held[-1] != step[4]):
                held.append(step[4])
        return held


def terminate_during_start_up(build):
    """With a fontconfig configuration that includes a FIFO nobody writes,
    start-up hangs inside fontconfig; a termination request must still end
    the program at once, and as a close does (status 0), not killed by the
    signal. Returns (status, seconds from the request to the end)."""
    with tempfile.TemporaryDirectory() as work, Desktop() as desktop:
        fifo = os.path.join(work, "never.conf")
        os.mkfifo(fifo)
        conf = os.path.join(work, "fonts.conf")
        with open(conf, "w") as f:
            f.write("<?xml version=\"1.0\"?>\n<fontconfig><include>%s</include></fontconfig>\n"
                    % fifo)
        game = Game(desktop, build, work, env=dict(QUIET, FONTCONFIG_FILE=conf),
                    cwd=build, window=False)
        time.sleep(1.0)
        asked = time.monotonic()
        game.proc.terminate()
        try:
            game.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            game.proc.kill()
            game.proc.wait()
            return None, TIMEOUT
        return game.proc.returncode, time.monotonic() - asked


def sdl_input_fifo(build, audio, env):
    """SDL's own input files naming a FIFO: SDL would wait in its open for
    good before the first frame. The game must run its frames, say one line,
    and end cleanly on a termination request. "FIFO" in the variables names
    the FIFO. Returns (status, stderr lines, frames run, the FIFO's path)."""
    with tempfile.TemporaryDirectory() as work, Desktop() as desktop:
        fifo = os.path.join(work, "fifo")
        os.mkfifo(fifo)
        game = Game(desktop, build, work, cwd=build, window=False,
                    audio={k: v.replace("FIFO", fifo) for k, v in audio.items()},
                    env=dict(QUIET, **{k: v.replace("FIFO", fifo) for k, v in env.items()}))
        try:
            game.wait_window()
            game.wait_steps(30)
        except Exception:  # noqa: BLE001 - a game held in start-up is what this finds
            pass
        frames = game.last_step()
        game.proc.terminate()
        status, lines = game.end()
        return status, lines, frames, fifo


def main():
    build = os.path.abspath(sys.argv[1])
    failures = []

    def check(name, ok, detail):
        print("%s: %s" % (name, "ok" if ok else "FAILED (%s)" % detail))
        if not ok:
            failures.append(name)

    status, lines = run_case(build, 30, run_then_end)
    check("30-bit screen", status == 0 and lines == [], "status %s, %s" % (status, lines))

    with tempfile.TemporaryDirectory() as elsewhere:
        status, lines = run_case(build, 24, run_then_end, cwd=elsewhere)
    check("started from another folder", status == 0 and lines == [],
          "status %s, %s" % (status, lines))

    status, lines = run_case(build, 8, None)
    check("8-bit screen", status == 1 and len(lines) == 1 and "pixel depth" in lines[0],
          "status %s, %s" % (status, lines))

    status, lines = run_case(build, 24, destroy_window)
    check("window destroyed", status == 0 and lines == [], "status %s, %s" % (status, lines))

    measured = {}
    status, lines = run_case(build, 24,
                             lambda desktop, game: oversize_window(desktop, game, measured))
    said = [l for l in lines if "surface" in l]
    # A busy retry loop would take a whole core; waiting a frame, almost none.
    check("surface too large", status == 0 and len(said) == 2 and "back" in said[1] and
          measured.get("cpu", 1.0) < 0.5,
          "status %s, %s, CPU share while failing %.2f" % (status, lines, measured.get("cpu", -1)))

    status, seconds = terminate_during_start_up(build)
    check("terminated during start-up", status == 0 and seconds < 2.0,
          "status %s after %.1f s" % (status, seconds))

    for name, audio, env, said in [
            ("gamepad mappings from a FIFO", {"SDL_AUDIODRIVER": "dummy"},
             {"SDL_GAMECONTROLLERCONFIG_FILE": "FIFO"},
             "unibite: cannot use SDL_GAMECONTROLLERCONFIG_FILE \"FIFO\": not a regular file; "
             "gamepads keep SDL's own mappings"),
            ("disk audio into a FIFO", {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "FIFO"},
             {}, "unibite: playing without sound: SDL_DISKAUDIOFILE \"FIFO\" is not a regular "
             "file")]:
        status, lines, frames, fifo = sdl_input_fifo(build, audio, env)
        check(name, status == 0 and frames >= 30 and lines == [said.replace("FIFO", fifo)],
              "status %s after %d frames, %s" % (status, frames, lines))

    held = german_layout(build)
    # z first (counted as Z, 0x2C), then y (counted as Y's place, 0x15).
    check("German layout", held == ["2c", "15"], "keys seen in order: %s" % held)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
