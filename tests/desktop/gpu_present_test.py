#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Presenting through SDL's renderer, held to the replay's pixels.

The window program presents through SDL's renderer only where that runs on
a GPU; under Xvfb its OpenGL renderer runs on Mesa's software rasterizer
(llvmpipe), so the game must choose the window surface there by itself and
say so in its frame log (or, on a machine without a graphics device, not ask
SDL at all). Asked for the renderer all the same
(UNIBITE_PRESENT_GPU=1, which only this test sets), it must show exactly the
replay's frames: the opening chart and the menu in the window, and the menu
magnified by whole steps in full screen and in resized windows.

usage: gpu_present_test.py BUILD_DIR OUTPUT_DIR
"""

import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache of the helpers in the sources
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from x_desktop import (  # noqa: E402
    FRAME_H, FRAME_W, KEY_DOWN, KEY_Z, Desktop, Failure, Game, poll, replay, scaled_into)

SCREEN_W, SCREEN_H = 1600, 1200


def presenting(game):
    """The frame log's line of how frames reach the window."""
    line = poll("the frame log's present line",
                lambda: next((l for l in game.log() if l[0] == "present"), None))
    return " ".join(line[1:])


def wait_for_picture(desktop, game, expected, what, out_dir):
    last = [None]

    def matches():
        last[0] = desktop.screenshot(game.wid)
        return last[0] is not None and last[0] == expected
    try:
        poll(what, matches, interval=0.05)
    except Failure:
        name = what.replace(" ", "_")
        expected.save(os.path.join(out_dir, name + "-expected.png"))
        if last[0] is not None:
            last[0].save(os.path.join(out_dir, name + "-window.png"))
        raise Failure("through the renderer, the window does not show %s: %s" %
                      (what, last[0].first_difference(expected) if last[0] else "no screenshot"))


def main():
    build, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="unibite-gpu-")
    desktop = None
    try:
        shutil.copytree(os.path.join(build, "r"), os.path.join(work, "r"))
        chart, rules, menu0, menu1 = replay(
            build, work, "40 z down\n44 z up\n170 z down\n174 z up\n270 down down\n274 down up\n",
            300, [35, 160, 260, 300])
        desktop = Desktop(size=(SCREEN_W, SCREEN_H), window_manager=True)

        # Left to itself, never the renderer on a software rasterizer.
        game = Game(desktop, build, work, env={"UNIBITE_PRESENT_GPU": None})
        how = presenting(game)
        if not how.startswith("surface") or not ("software rasterizer" in how or
                                                 "no graphics device" in how):
            raise Failure("under Xvfb the game presents by: %s" % how)
        game.quit()

        game = Game(desktop, build, work, env={"UNIBITE_PRESENT_GPU": "1"})
        how = presenting(game)
        if not how.startswith("gpu") or "UNIBITE_PRESENT_GPU" not in how:
            raise Failure("asked for the renderer, the game presents by: %s" % how)
        game.wait_for_focus()
        wait_for_picture(desktop, game, chart, "the opening chart", out_dir)
        # The picture is clear of its veil some frames before Z is heard.
        game.wait_steps(20)
        game.tap("z", KEY_Z)
        wait_for_picture(desktop, game, rules, "the rules", out_dir)
        game.wait_steps(20)
        game.tap("z", KEY_Z)
        wait_for_picture(desktop, game, menu0, "the menu", out_dir)
        game.tap("Down", KEY_DOWN)
        wait_for_picture(desktop, game, menu1, "the menu on its second row", out_dir)
        desktop.xdotool("key", "F11")
        wait_for_picture(desktop, game, scaled_into(menu1, SCREEN_W, SCREEN_H),
                         "the menu in full screen", out_dir)
        desktop.xdotool("key", "F11")
        wait_for_picture(desktop, game, menu1, "the menu back in the window", out_dir)
        for w, h in ((1000, 700), (1300, 1000)):
            desktop.xdotool("windowsize", game.wid, w, h)
            wait_for_picture(desktop, game, scaled_into(menu1, w, h), "the menu at %dx%d" % (w, h),
                             out_dir)
        desktop.xdotool("windowsize", game.wid, FRAME_W, FRAME_H)
        wait_for_picture(desktop, game, menu1, "the menu back at 640x480", out_dir)
        status = game.quit()
        if status != 0:
            raise Failure("Escape ended the game with status %d" % status)
    except Failure as failure:
        print("gpu present test FAILED:", failure)
        return 1
    finally:
        if desktop is not None:
            desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    print("gpu present test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
