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
    - a termination request while start-up hangs ends the program at once;
    - on a German layout, the key labelled Z bites.
"""
import os
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20


def start_xvfb(depth):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                             "1024x768x%d" % depth, "-nolisten", "tcp", "-noreset"],
                            pass_fds=[write_fd], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + TIMEOUT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        piece = os.read(read_fd, 16)
        if not piece:
            break
        number += piece
    os.close(read_fd)
    if not number.endswith(b"\n"):
        xvfb.kill()
        raise RuntimeError("Xvfb did not start at depth %d" % depth)
    return xvfb, ":" + number.decode().strip()


def game_window(env):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--name", "."], env=env,
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.1)
    raise RuntimeError("the game's window did not appear")


def run_case(build, depth, action, cwd=None):
    """Runs the game (in `cwd`, else in the build folder), applies `action`,
    and returns (status, stderr lines) with the line about the missing
    optional font left out."""
    xvfb, display = start_xvfb(depth)
    # SDL_AUDIODRIVER=dummy: the sound goes nowhere, without a line about it.
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=tempfile.gettempdir(),
               SDL_AUDIODRIVER="dummy")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    try:
        game = subprocess.Popen([os.path.join(build, "unibite")], cwd=cwd or build, env=env,
                                stderr=subprocess.PIPE, text=True)
        if action is not None:
            action(env, game)
        try:
            _, err = game.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            game.kill()
            _, err = game.communicate()
            status = None
        else:
            status = game.returncode
        return status, [l for l in err.splitlines() if "azuki.ttf" not in l]
    finally:
        xvfb.kill()
        xvfb.wait()


def run_then_end(env, game):
    """Lets the game show its window for a moment, then asks it to end as a
    desktop session would (without a window manager there is no focus to
    send it keys)."""
    game_window(env)
    time.sleep(1.0)
    game.terminate()


def destroy_window(env, game):
    wid = game_window(env)
    time.sleep(0.5)
    subprocess.run(["xdotool", "windowclose", wid], env=env, check=True)


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def oversize_window(env, game, measured):
    """Makes the window too large for a surface, notes the game's CPU share
    for a second while it cannot draw, then gives it a sane size again."""
    wid = game_window(env)
    time.sleep(0.5)
    subprocess.run(["xdotool", "windowsize", wid, "32767", "32767"], env=env, check=True)
    time.sleep(1.0)
    before = cpu_seconds(game.pid)
    time.sleep(1.0)
    measured["cpu"] = cpu_seconds(game.pid) - before
    subprocess.run(["xdotool", "windowsize", wid, "800", "600"], env=env, check=True)
    run_then_end(env, game)


def german_layout(build):
    """On a German layout the key labelled Z (in Y's place) bites, and the
    key in Z's place, labelled Y, does not: xdotool types by key symbol."""
    xvfb, display = start_xvfb(24)
    # SDL_AUDIODRIVER=dummy: the sound goes nowhere, without a line about it.
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=tempfile.gettempdir(),
               SDL_AUDIODRIVER="dummy")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "frames.log")
        env["UNIBITE_FRAME_LOG"] = log
        try:
            subprocess.run(["setxkbmap", "-layout", "de"], env=env, check=True)
            game = subprocess.Popen([os.path.join(build, "unibite")], cwd=build, env=env,
                                    stderr=subprocess.DEVNULL)
            wid = game_window(env)
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, check=True)
            for key in ("z", "y"):
                subprocess.run(["xdotool", "keydown", key], env=env, check=True)
                time.sleep(0.3)
                subprocess.run(["xdotool", "keyup", key], env=env, check=True)
                time.sleep(0.3)
            game.terminate()
            game.wait(timeout=TIMEOUT)
            # The keys held, in the order the frames saw them.
            held = []
            with open(log) as f:
                for line in f:
                    parts = line.split()
                    if parts[0] == "step" and parts[4] not in ("-", "unreadable"):
                        if not held or held[-1] != parts[4]:
                            held.append(parts[4])
            return held
        finally:
            xvfb.kill()
            xvfb.wait()


def terminate_during_start_up(build):
    """With a fontconfig configuration that never finishes loading, start-up
    would hang; a termination request must still end the program at once.
    Returns (status, seconds from the request to the end)."""
    xvfb, display = start_xvfb(24)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=tempfile.gettempdir(),
               FONTCONFIG_FILE="/dev/zero", SDL_AUDIODRIVER="dummy")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    try:
        game = subprocess.Popen([os.path.join(build, "unibite")], cwd=build, env=env,
                                stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        asked = time.monotonic()
        game.terminate()
        try:
            game.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            game.kill()
            game.wait()
            return None, TIMEOUT
        return game.returncode, time.monotonic() - asked
    finally:
        xvfb.kill()
        xvfb.wait()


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
    status, lines = run_case(build, 24, lambda env, game: oversize_window(env, game, measured))
    said = [l for l in lines if "surface" in l]
    # A busy retry loop would take a whole core; waiting a frame, almost none.
    check("surface too large", status == 0 and len(said) == 2 and "back" in said[1] and
          measured.get("cpu", 1.0) < 0.5,
          "status %s, %s, CPU share while failing %.2f" % (status, lines, measured.get("cpu", -1)))

    status, seconds = terminate_during_start_up(build)
    # Killed by the signal in start-up, or ended cleanly if start-up was over.
    check("terminated during start-up", status in (0, -15) and seconds < 2.0,
          "status %s after %.1f s" % (status, seconds))

    held = german_layout(build)
    # z first (counted as Z, 0x2C), then y (counted as Y's place, 0x15).
    check("German layout", held == ["2c", "15"], "keys seen in order: %s" % held)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
