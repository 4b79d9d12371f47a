#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every way the window program can be ended leaves a complete recording.

    endings_test.py BUILD_DIR

Each case starts its own Xvfb, runs `unibite --record` there for a second
of frames, ends it one way and checks its exit status, what it printed and
that `unibite-replay --verify` accepts the recording as complete:
    - SIGINT and SIGTERM end it as a close does: status 0, nothing printed;
    - SIGHUP (the terminal closed), SIGQUIT, SIGUSR1 and SIGUSR2 end it by
      that signal once the recording is complete;
    - the X server ended, and the game's client killed through the server
      (as xkill does): one line, status 1.
"""
import ctypes
import os
import resource
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache of the helpers in the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_desktop import Desktop, Game  # noqa: E402

TIMEOUT = 30
LOST = ["unibite: the connection to the display is lost"]


def send(sig):
    return lambda desktop, game: game.proc.send_signal(sig)


def end_server(desktop, game):
    desktop.xvfb.terminate()


def kill_client(desktop, game):
    """Has the X server close the game's connection, as xkill does."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    display = x11.XOpenDisplay(desktop.display.encode())
    if not display:
        raise RuntimeError("cannot open the display to kill the game's client")
    x11.XKillClient(ctypes.c_void_p(display), ctypes.c_ulong(int(game.wid)))
    x11.XSync(ctypes.c_void_p(display), 0)
    x11.XCloseDisplay(ctypes.c_void_p(display))


CASES = [
    ("SIGINT", send(signal.SIGINT), 0, []),
    ("SIGTERM", send(signal.SIGTERM), 0, []),
    ("SIGHUP", send(signal.SIGHUP), -signal.SIGHUP, []),
    ("SIGQUIT", send(signal.SIGQUIT), -signal.SIGQUIT, []),
    ("SIGUSR1", send(signal.SIGUSR1), -signal.SIGUSR1, []),
    ("SIGUSR2", send(signal.SIGUSR2), -signal.SIGUSR2, []),
    ("X server ended", end_server, 1, LOST),
    ("client killed through the server", kill_client, 1, LOST),
]


def no_core():
    """SIGQUIT's default action writes a core file where the limit allows
    it; the games this test starts inherit a limit of none."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(build, action):
    """Records for a second of frames, ends the game with `action`; returns
    (status, stderr lines, what --verify said)."""
    with tempfile.TemporaryDirectory() as work, Desktop() as desktop:
        game = Game(desktop, build, work, args=["--record", "round.rec"],
                    env={"XDG_RUNTIME_DIR": work})
        game.wait_steps(60)
        action(desktop, game)
        status, lines = game.end()
        verify = subprocess.run([os.path.join(build, "unibite-replay"), "--keys", "round.rec",
                                 "--verify"], cwd=work, capture_output=True, text=True,
                                timeout=TIMEOUT)
        said = (verify.returncode, verify.stdout.strip() + verify.stderr.strip())
        return status, lines, said


def main():
    build = os.path.abspath(sys.argv[1])
    failures = []
    no_core()
    for name, action, expected, expected_lines in CASES:
        status, lines, (verified, said) = run(build, action)
        ok = status == expected and lines == expected_lines and verified == 0 and \
            said.startswith("verified: ")
        print("%s: %s" % (name, "ok" if ok else "FAILED (status %s, expected %s; stderr %s; "
                                                 "--verify: status %s, %r)" %
                                                 (status, expected, lines, verified, said)))
        if not ok:
            failures.append(name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
