#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""unibite.exe under Wine in a real X window (Xvfb, openbox, xdotool), held
to the Linux replay tool.

usage: window_test.py ROOT NATIVE_BUILD WORK

A round of the quick mode is played with real key presses: through the
opening and the menu, bites until the round is over. The window's picture,
taken while the game is paused by the focus going to another window, must
equal, pixel for pixel, the Linux unibite-replay's frame for the keys the
frame log says the game sampled and its seed; so must the menu in full
screen (F11), scaled by a whole step into the screen, and the window again
after F11. Escape ends the game with status 0. The run is recorded
(--record) and the recording verifies with the Linux unibite-replay
--verify. Without an audio device (Wine's drivers left out) the game says
so in one line and plays on; that is all it prints. Skipped (status 77)
without Wine or a Windows build. Screenshots are left in WORK.
"""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import wine as w  # noqa: E402
from x_desktop import (KEY_DOWN, KEY_Z, TIMEOUT, Desktop, Failure, paused_picture,  # noqa: E402
                       poll, replay, scaled_into)

SCREEN_W, SCREEN_H = 1600, 1200


def check_paused(desktop, game, native, work, name):
    """The paused window equals the replay's frame of its last step."""
    desktop.xdotool("windowactivate", "--sync", game.wid)
    step, shot = paused_picture(desktop, game, desktop.other_wid)
    frame, = replay(native, work, game.key_script(), step, [step], seed=game.seed())
    if shot != frame:
        shot.save(os.path.join(work, name + "-window.png"))
        frame.save(os.path.join(work, name + "-expected.png"))
        raise Failure("%s: the window differs from the replay's frame %d: %s" %
                      (name, step, shot.first_difference(frame)))
    shot.save(os.path.join(work, name + ".png"))
    desktop.xdotool("windowactivate", "--sync", game.wid)
    poll("the game to run again", lambda: not game.paused())
    return frame


def wait_for(desktop, game, expected, what, work):
    last = [None]

    def matches():
        last[0] = desktop.screenshot(game.wid)
        return last[0] is not None and last[0] == expected
    try:
        poll(what, matches, timeout=TIMEOUT, interval=0.1)
    except Failure:
        if last[0] is not None:
            last[0].save(os.path.join(work, what.replace(" ", "_") + "-window.png"))
        expected.save(os.path.join(work, what.replace(" ", "_") + "-expected.png"))
        raise Failure("the window does not show %s: %s" % (
            what, last[0].first_difference(expected) if last[0] else "no screenshot"))
    expected.save(os.path.join(work, what.replace(" ", "_") + ".png"))


def check_faults(wine, exe, work, prefix):
    """A damaged picture and a missing sound: one line each, and the game
    plays on (and ends with Escape, status 0). Returns the lines."""
    faults = os.path.join(work, "faults")
    shutil.rmtree(faults, ignore_errors=True)
    shutil.copytree(os.path.join(work, "r"), os.path.join(faults, "r"))
    with open(os.path.join(faults, "r", "uni.png"), "r+b") as f:
        f.truncate(200)  # the header and a little of the image data
    os.remove(os.path.join(faults, "r", "bite.wav"))
    # A copy of the program in the folder: what is missing there is not
    # then found beside the program either.
    shutil.copy(exe, faults)
    with Desktop(size=(SCREEN_W, SCREEN_H), window_manager=True) as desktop:
        game = w.WineGame(desktop, wine, os.path.join(faults, "unibite.exe"), faults, prefix)
        game.wait_steps(60)
        status = game.quit()
    said = game.stderr().splitlines()
    want = ['unibite: cannot load image "r/uni.png": ', 'unibite: cannot load sound "r/bite.wav": ',
            "unibite: playing without sound: no audio device"]
    if status != 0 or len(said) != len(want) or any(not s.startswith(p) for s, p in zip(said, want)):
        raise Failure("with a damaged picture and a missing sound the game ended with status %d "
                      "and said %r" % (status, said))
    return said


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: window_test.py ROOT NATIVE_BUILD WORK")
    root, native, work = (os.path.abspath(a) for a in sys.argv[1:])
    build = w.windows_build(root)
    exe = os.path.join(build, "unibite.exe")
    if not os.path.exists(exe):
        w.skip("no unibite.exe in %s" % build)
    for tool in ("Xvfb", "openbox", "xdotool", "import"):
        if shutil.which(tool) is None:
            w.skip("%s is not installed (tools/setup.sh test installs it)" % tool)
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, "prefix")
    wine = w.find_wine(prefix)
    shutil.rmtree(os.path.join(work, "r"), ignore_errors=True)
    os.makedirs(os.path.join(work, "r"))
    for name in os.listdir(os.path.join(native, "r")):
        if name.endswith((".png", ".wav")):
            shutil.copy(os.path.join(native, "r", name), os.path.join(work, "r", name))
    record = os.path.join(work, "round.rec")

    with Desktop(size=(SCREEN_W, SCREEN_H), window_manager=True) as desktop:
        game = w.WineGame(desktop, wine, exe, work, prefix, ["--record", "round.rec"])
        game.wait_steps(30)
        # The game's caption, as the Linux window has it.
        utf8 = dict(desktop.env, LC_ALL="C.UTF-8")
        caption = subprocess.run(["xprop", "-id", game.wid, "_NET_WM_NAME"], env=utf8,
                                 capture_output=True, text=True).stdout.strip()
        if caption != '_NET_WM_NAME(UTF8_STRING) = "unibite うにばいと"':
            raise Failure("the window's caption is %r" % caption)
        desktop.xdotool("windowactivate", "--sync", game.wid)
        # Through the opening to the menu.
        for _ in range(40):
            if game.scene(native, work) == 1:
                break
            game.tap("z", KEY_Z)
            game.wait_steps(40)
        else:
            raise Failure("the opening never gave way to the menu")
        game.wait_steps(30)
        menu = check_paused(desktop, game, native, work, "menu")

        # Full screen by F11: the menu scaled by a whole step into the screen;
        # and back.
        desktop.xdotool("key", "F11")
        wait_for(desktop, game, scaled_into(menu, SCREEN_W, SCREEN_H), "the menu in full screen", work)
        desktop.xdotool("key", "F11")
        wait_for(desktop, game, menu, "the menu in the window again", work)

        # The quick mode, and bites until the round is over.
        game.tap("Down", KEY_DOWN)
        game.wait_steps(10)
        game.tap("z", KEY_Z)
        game.wait_steps(60)
        check_paused(desktop, game, native, work, "round")
        for _ in range(60):
            if game.scene(native, work) in (5, 6):
                break
            game.tap("z", KEY_Z)
            game.wait_steps(45)
        else:
            raise Failure("the round never ended")
        game.wait_steps(100)
        check_paused(desktop, game, native, work, "result")
        seen = [l for l in game.steps() if {0x57, 0x1C} & game.held(l)]
        if seen:
            raise Failure("the game's samples saw F11 or Enter (steps %s)" % [l[1] for l in seen[:5]])

        # Escape ends it with status 0.
        status = game.quit()
        if status != 0:
            raise Failure("unibite.exe ended with status %d: %s" % (status, game.stderr()))

    said = game.stderr().splitlines()
    if said != ["unibite: playing without sound: no audio device"]:
        raise Failure("without an audio device the game said %r" % said)
    faults = check_faults(wine, exe, work, prefix)
    verified = subprocess.run([os.path.join(native, "unibite-replay"), "--keys", record, "--verify"],
                              cwd=work, capture_output=True, text=True, timeout=120)
    if verified.returncode != 0:
        raise Failure("the recording made under Wine does not verify: " + verified.stderr.strip())
    print("windows: window test passed (%d frames; %s; screenshots in %s)" % (
        game.last_step(), verified.stdout.strip(), work))
    print("windows: a damaged picture and a missing sound: %s" % " / ".join(faults))


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.stderr.write("windows: %s\n" % failure)
        sys.exit(1)
