#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end test of the desktop program in a real X window.

Starts the real `unibite` under Xvfb with openbox as window manager, drives it
with real key events from xdotool and checks what the window shows against
`unibite-replay`'s frames for the same screens, pixel for pixel (RGB; the
frame's alpha is not shown).

The program's frame log (UNIBITE_FRAME_LOG) tells which StepFrame call made
the picture on screen, which keys its sample held and what seed the round
used; from it the test rebuilds the key script and replays the same frames
headless, so that even moving play frames can be compared exactly (taken
while the window is paused and the picture stands still).

The runs are recorded (--record) and ended in each of the ways a game ends:
Escape, closing the window, SIGTERM. Every recording must hold exactly the
samples of the frame log, verify headless (unibite-replay --verify), carry
the checksums of the replay's state trace, and replay to the window's
screenshots; one is played back in the window (--play), which ignores the
keys pressed meanwhile.
The sound (window_sound.py) is checked in the stream SDL's disk audio driver
writes, against the replay's sound trace. The X server, the window manager,
the game's runs and the replays come from tests/support/x_desktop.py.

usage: window_test.py BUILD_DIR OUTPUT_DIR
Screenshots (full screen, resized) are left in OUTPUT_DIR.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # no cache of the helpers in the sources
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "r"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from tables import read_pictures  # noqa: E402
from x_desktop import (  # noqa: E402
    FRAME_H, FRAME_W, KEY_DOWN, KEY_ESCAPE, KEY_UP, KEY_Z, TIMEOUT,
    Desktop, Failure, Game, Image, poll, read_png_rgb, replay, scaled_into)
import window_sound  # noqa: E402

PICTURES = read_pictures()
SCREEN_W, SCREEN_H = 1600, 1200


# ---- pictures ---------------------------------------------------------------

def write_png(path, w, h, pixel_rows):
    """Writes an 8-bit RGBA PNG; pixel_rows yields one row of bytes each."""
    raw = b"".join(b"\x00" + row for row in pixel_rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def make_fixture_art(rdir):
    """Flat-colour stand-ins for the game's pictures (r/pictures.tsv), each
    at its size and in a colour of its own, with transparent and translucent
    parts where the real art has them, by role."""
    os.makedirs(rdir, exist_ok=True)

    def px(r, g, b, a=255):
        return bytes((r, g, b, a))

    def framed(w, h, inner, border, outer):
        rows = []
        for y in range(h):
            if y < border or y >= h - border:
                rows.append(outer * w)
            else:
                rows.append(outer * border + inner * (w - 2 * border) + outer * border)
        return rows

    clear = px(0, 0, 0, 0)
    for i, p in enumerate(PICTURES):
        w, h = p.width, p.height
        colour = px((90 + 53 * i) % 256, (230 - 31 * i) % 256, (40 + 97 * i) % 256)
        if p.role == "pose":  # the character on the left, a soft edge, clear on the right
            rows = (colour * 320 + (colour[:3] + b"\x60") * 40 + clear * (w - 360)
                    for _ in range(h))
        elif p.role in ("item-good", "item-wrong"):
            rows = framed(w, h, colour, 16, clear)
        elif p.role == "cloche":
            rows = framed(w, h, px(200, 200, 210, 230), 40, px(150, 150, 160, 90))
        elif p.role == "sparkle":  # one translucent colour per 512-pixel cell
            row = b"".join(px(255, 255, 40 * (x // 512) % 256, 128) for x in range(w))
            rows = (row for _ in range(h))
        elif p.role == "overlay":
            rows = framed(w, h, px(255, 255, 255, 160), 100, clear)
        else:  # the screens, and those loaded but never drawn
            rows = (colour * w for _ in range(h))
        write_png(os.path.join(rdir, p.name + ".png"), w, h, rows)


# ---- recordings ---------------------------------------------------------------

KEY_NAMES = {"z": KEY_Z, "up": KEY_UP, "down": KEY_DOWN, "escape": KEY_ESCAPE}


class Recording:
    """A recording as unibite --record writes it: seed, last frame, key
    lines and state checksums."""

    def __init__(self, path):
        self.path = path
        self.seed = self.end = None
        self.events, self.checks = [], {}
        with open(path) as f:
            lines = [l.split("#")[0].split() for l in f]
        lines = [l for l in lines if l]
        if lines[0] != ["unibite-keys", "1"]:
            raise Failure("%s does not begin with its version line: %s" % (path, lines[0]))
        for l in lines[1:]:
            if l[0] == "seed":
                self.seed = int(l[1])
            elif l[1] == "end":
                self.end = int(l[0])
            elif l[1] == "check":
                self.checks[int(l[0])] = int(l[2], 16)
            elif l[1] == "unreadable":
                self.events.append((int(l[0]), None, None))
            else:
                self.events.append((int(l[0]), KEY_NAMES.get(l[1]) or int(l[1], 0),
                                    l[2] == "down"))
        if self.seed is None or self.end is None:
            raise Failure("%s has no seed or no end line" % path)

    def samples(self):
        """{frame: set of held keys, or None when unreadable} for 1..end."""
        out, held, i = {}, set(), 0
        for n in range(1, self.end + 1):
            readable = True
            while i < len(self.events) and self.events[i][0] <= n:
                f, code, down = self.events[i]
                i += 1
                if code is None:
                    readable = readable and f != n
                elif down:
                    held.add(code)
                else:
                    held.discard(code)
            out[n] = set(held) if readable else None
        return out


def state_checksum(row, fields):
    """The recording's checksum of one row of a state trace: 64-bit FNV-1a
    over the fields in order, each as four bytes, least significant first."""
    h = 0xcbf29ce484222325
    for name in fields:
        v = int(row[name]) & 0xFFFFFFFF
        for shift in (0, 8, 16, 24):
            h = ((h ^ ((v >> shift) & 0xFF)) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def check_recording(build, work, game, path, how, shots=(), out_dir=None):
    """The recording of `game` holds exactly the samples of its frame log and
    ends at its last frame; it verifies headless; the replay's state trace
    gives its checksums; its frames equal the window's `shots` (step, image)."""
    rec = Recording(path)
    steps = game.steps()
    if rec.end != game.last_step():
        raise Failure("%s: the recording ends at frame %s, the game at %d" %
                      (how, rec.end, game.last_step()))
    recorded = rec.samples()
    for l in steps:
        n = int(l[1])
        logged = None if l[4] == "unreadable" else game.held(l)
        if recorded[n] != logged:
            raise Failure("%s: frame %d: the recording holds keys %s, the frame log %s" %
                          (how, n, recorded[n], logged))
    r = subprocess.run([os.path.join(build, "unibite-replay"), "--keys", path, "--verify"],
                       cwd=work, capture_output=True, text=True, timeout=60)
    if r.returncode != 0 or not r.stdout.startswith("verified: %d frames" % rec.end):
        raise Failure("%s: the recording does not verify (status %d): %s%s" %
                      (how, r.returncode, r.stdout, r.stderr.strip()))
    state = os.path.join(work, "recording-state.csv")
    args = [os.path.join(build, "unibite-replay"), "--keys", path, "--state", state]
    files = []
    for n, _ in shots:
        files.append(os.path.join(work, "recording-%d.png" % n))
        args += ["--shot", "%d:%s" % (n, files[-1])]
    subprocess.run(args, cwd=work, check=True, capture_output=True, timeout=60)
    with open(state) as f:
        rows = [line.strip().split(",") for line in f]
    fields = rows[0][2:]
    trace = {int(r[0]): dict(zip(rows[0], r)) for r in rows[1:]}
    if not rec.checks or max(trace) != rec.end:
        raise Failure("%s: the replay ran %d frames, %d checksums" % (how, max(trace),
                                                                      len(rec.checks)))
    for n, recorded_sum in sorted(rec.checks.items()):
        if state_checksum(trace[n], fields) != recorded_sum:
            raise Failure("%s: the replay's state after frame %d does not give the recorded "
                          "checksum" % (how, n))
    for (n, shot), f in zip(shots, files):
        frame = read_png_rgb(f)
        if frame != shot:
            frame.save(os.path.join(out_dir, "recording-%d-expected.png" % n))
            shot.save(os.path.join(out_dir, "recording-%d-window.png" % n))
            raise Failure("%s: the window's frame %d differs from the recording's: %s" %
                          (how, n, shot.first_difference(frame)))
    return rec


class Checker:
    def __init__(self, desktop, out_dir):
        self.desktop, self.out_dir = desktop, out_dir

    def wait_for_picture(self, game, expected, what, save=None, timeout=TIMEOUT):
        """Polls the window until it shows `expected` exactly."""
        last = [None]

        def matches():
            shot = self.desktop.screenshot(game.wid)
            last[0] = shot
            return shot is not None and shot == expected
        try:
            poll(what, matches, timeout=timeout, interval=0.05)
        except Failure:
            got = os.path.join(self.out_dir, what.replace(" ", "_") + "-window.png")
            want = os.path.join(self.out_dir, what.replace(" ", "_") + "-expected.png")
            expected.save(want)
            detail = "no screenshot"
            if last[0] is not None:
                last[0].save(got)
                detail = last[0].first_difference(expected)
            raise Failure("the window does not show %s: %s (see %s and %s)" % (what, detail, got,
                                                                              want))
        if save:
            expected.save(os.path.join(self.out_dir, save))


# ---- the test ----------------------------------------------------------------

CAPTION = "unibite うにばいと"


def check_caption_and_icon(desktop, game):
    # The window's name in both properties: the UTF-8 one, and the old one,
    # which X clients read as Latin-1 (STRING) or compound text, here JIS
    # X 0208 in the right half after its designation.
    utf8 = {"LC_ALL": "C.UTF-8"}  # xprop prints the text in the locale's characters
    name = desktop.run(["xprop", "-id", game.wid, "_NET_WM_NAME"], env=utf8)
    if name.strip() != '_NET_WM_NAME(UTF8_STRING) = "%s"' % CAPTION:
        raise Failure("caption is %r" % name.strip())
    old = desktop.run(["xprop", "-id", game.wid, "WM_NAME"], env=utf8)
    if old.strip() != 'WM_NAME(COMPOUND_TEXT) = "%s"' % CAPTION:
        raise Failure("old caption is %r" % old.strip())
    raw = desktop.run(["xprop", "-id", game.wid, "-notype", "-f", "WM_NAME", "8x", " = $0+", "WM_NAME"])
    got = bytes(int(v, 16) for v in raw.split("=", 1)[1].split(",")) if "=" in raw else b""
    want = b"unibite \x1b$)B" + bytes(b | 0x80 for b in "うにばいと".encode("iso2022_jp")[3:-3])
    if got != want:
        raise Failure("old caption's bytes are %r, not %r" % (got, want))
    icon = desktop.run(["xprop", "-id", game.wid, "-notype", "32c", "_NET_WM_ICON"])
    values = [v.strip() for v in icon.split("=", 1)[1].split(",")] if "=" in icon else []
    if len(values) != 2 + 256 or values[:2] != ["16", "16"]:
        raise Failure("window icon is not one 16 x 16 image: %s" % icon[:80])
    if all(int(v) == 0 for v in values[2:]):
        raise Failure("window icon is empty")


def paused_picture(desktop, game, other_wid):
    """Gives the focus to another window and checks that the game stops:
    no frame runs and the picture stands still. Returns the last step."""
    desktop.xdotool("windowactivate", "--sync", other_wid)
    poll("the game to pause", game.paused)
    step = game.last_step()
    first = poll("a screenshot", lambda: desktop.screenshot(game.wid))
    # A key pressed and released meanwhile goes to the other window.
    desktop.xdotool("key", "z")
    time.sleep(0.4)
    if game.last_step() != step:
        raise Failure("frames ran while the window was inactive (%d -> %d)" %
                      (step, game.last_step()))
    second = desktop.screenshot(game.wid)
    if second != first:
        raise Failure("the picture changed while the window was inactive: " +
                      str(second.first_difference(first)))
    return step, first


def compare_with_replay(build, work, game, step, shot, out_dir, name):
    """The window's picture at `step` equals the replay's frame `step` for the
    same key samples and seed. Returns the replay's state trace."""
    script = game.key_script()
    state = os.path.join(work, "replay-state.csv")
    seed = game.seed()
    for s in (seed, seed - 1):  # rand() may have been seeded a second before
        frame, = replay(build, work, script, step, [step], seed=s, state=state)
        if frame == shot:
            with open(state) as f:
                rows = [line.strip().split(",") for line in f]
            return [dict(zip(rows[0], r)) for r in rows[1:]]
    frame.save(os.path.join(out_dir, name + "-expected.png"))
    shot.save(os.path.join(out_dir, name + "-window.png"))
    raise Failure("%s: the window differs from the replay's frame %d: %s" %
                  (name, step, shot.first_difference(frame)))


def main():
    build, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="unibite-window-")
    desktop = None
    try:
        art = os.path.join(build, "r")
        if all(os.path.isfile(os.path.join(art, p.name + ".png")) for p in PICTURES):
            shutil.copytree(art, os.path.join(work, "r"))
        else:
            make_fixture_art(os.path.join(work, "r"))
        for font in ("azuki.ttf",):
            if os.path.isfile(os.path.join(build, font)):
                shutil.copy(os.path.join(build, font), work)
        for name in window_sound.EFFECTS:
            shutil.copy(os.path.join(art, name + ".wav"), os.path.join(work, "r"))

        # The static screens, as the replay tool composes them.
        chart, rules, menu0, menu1 = replay(
            build, work,
            "40 z down\n44 z up\n170 z down\n174 z up\n270 down down\n274 down up\n",
            300, [35, 160, 260, 300])

        desktop = Desktop(size=(SCREEN_W, SCREEN_H), window_manager=True)
        check = Checker(desktop, out_dir)
        recordings = {how: os.path.join(work, how + ".rec") for how in ("escape", "close", "term")}
        game = Game(desktop, build, work, ["--record", recordings["escape"]])
        check_caption_and_icon(desktop, game)
        game.wait_for_focus()

        # The picture is clear of its veil some frames before Z is heard.
        check.wait_for_picture(game, chart, "the opening chart")
        game.wait_steps(20)
        game.tap("z", KEY_Z)
        check.wait_for_picture(game, rules, "the rules")
        game.wait_steps(20)
        game.tap("z", KEY_Z)
        check.wait_for_picture(game, menu0, "the menu")
        game.tap("Down", KEY_DOWN)
        check.wait_for_picture(game, menu1, "the menu on its second row")

        # Full screen and back, by F11 and by Alt+Enter; resized windows.
        desktop.xdotool("key", "F11")
        check.wait_for_picture(game, scaled_into(menu1, SCREEN_W, SCREEN_H),
                               "the menu in full screen", save="fullscreen.png")
        desktop.xdotool("key", "F11")
        check.wait_for_picture(game, menu1, "the menu back in the window")
        desktop.xdotool("key", "alt+Return")
        check.wait_for_picture(game, scaled_into(menu1, SCREEN_W, SCREEN_H),
                               "the menu in full screen by Alt+Enter")
        desktop.xdotool("key", "alt+Return")
        check.wait_for_picture(game, menu1, "the menu back in the window after Alt+Enter")
        for w, h in ((1000, 700), (1300, 1000)):
            desktop.xdotool("windowsize", game.wid, w, h)
            check.wait_for_picture(game, scaled_into(menu1, w, h), "the menu at %dx%d" % (w, h),
                                   save="resized-%dx%d.png" % (w, h))
        desktop.xdotool("windowsize", game.wid, FRAME_W, FRAME_H)
        check.wait_for_picture(game, menu1, "the menu back at 640x480")

        # A round, a few bites, and a pause in the middle of play.
        other_wid = desktop.other_wid
        desktop.xdotool("windowactivate", "--sync", game.wid)
        game.tap("z", KEY_Z)
        game.wait_steps(20)
        for _ in range(3):
            game.tap("z", KEY_Z)
            game.wait_steps(25)
        # Up (which play ignores) is held through the pause.
        desktop.xdotool("keydown", "Up")
        game.wait_steps(2)
        step, shot = paused_picture(desktop, game, other_wid)
        trace = compare_with_replay(build, work, game, step, shot, out_dir, "play-paused")
        if not any(int(r["bite"]) > 0 for r in trace):
            raise Failure("no bite ran in the round")
        if trace[-1]["scene"] not in ("3", "5"):
            raise Failure("the round is not running (scene %s)" % trace[-1]["scene"])

        desktop.xdotool("windowactivate", "--sync", game.wid)
        game.wait_steps(10, after=step)
        after = [l for l in game.steps() if int(l[1]) == step + 1][0]
        if KEY_UP not in game.held(after) or KEY_Z in game.held(after):
            raise Failure("the first frame after the pause saw keys %s" % after[4])
        desktop.xdotool("keyup", "Up")
        game.wait_steps(10)
        step2, shot2 = paused_picture(desktop, game, other_wid)
        compare_with_replay(build, work, game, step2, shot2, out_dir, "play-resumed")

        status = game.quit()
        if status != 0:
            raise Failure("Escape ended the game with status %d" % status)
        # The round as recorded, with both pauses in it, replays to the
        # window's pictures.
        check_recording(build, work, game, recordings["escape"], "ended by Escape",
                        [(step, shot), (step2, shot2)], out_dir)
        # F11 and Alt+Enter were the window's: the game's samples never had them.
        seen = [l[1] for l in game.steps() if {0x57, 0x1C} & game.held(l)]
        if seen:
            raise Failure("the game's keyboard samples saw F11 or Enter (steps %s)" % seen[:5])

        # Closing the window ends the program too. The chart is left by a
        # press of Z that the recording keeps.
        game = Game(desktop, build, work, ["--record", recordings["close"]])
        desktop.xdotool("windowactivate", "--sync", game.wid)
        game.wait_steps(40)
        game.tap("z", KEY_Z)
        game.wait_steps(200, after=0)
        desktop.xdotool("key", "alt+F4")
        status = game.proc.wait(timeout=TIMEOUT)
        if status != 0:
            raise Failure("closing the window ended the game with status %d" % status)
        if game.last_step() < 200:
            raise Failure("the game did not run before it was closed")
        closed = check_recording(build, work, game, recordings["close"], "closed")

        # Played back, the recording runs to its end and ends by itself; Z
        # pressed meanwhile, which would start the rules picture's fade (seen
        # from its 16th frame), is ignored.
        game = Game(desktop, build, work, ["--play", recordings["close"]])
        desktop.xdotool("windowactivate", "--sync", game.wid)
        game.wait_steps(120, after=0)
        game.tap("z", KEY_Z)  # the frame log shows the real keyboard, seen and ignored
        game.wait_steps(20)
        played_step, played_shot = paused_picture(desktop, game, other_wid)
        desktop.xdotool("windowactivate", "--sync", game.wid)
        status = game.proc.wait(timeout=TIMEOUT)
        if status != 0 or game.last_step() != closed.end:
            raise Failure("the played recording ended at frame %d of %d, status %d" %
                          (game.last_step(), closed.end, status))
        frame, = replay(build, work, open(recordings["close"]).read(), played_step,
                        [played_step])
        if frame != played_shot:
            raise Failure("the played recording's frame %d differs from the replay's: %s" %
                          (played_step, played_shot.first_difference(frame)))

        # SIGTERM ends the game as a close does, its recording complete.
        game = Game(desktop, build, work, ["--record", recordings["term"]])
        game.wait_steps(30)
        game.proc.send_signal(signal.SIGTERM)
        status = game.proc.wait(timeout=TIMEOUT)
        if status != 0:
            raise Failure("SIGTERM ended the game with status %d" % status)
        check_recording(build, work, game, recordings["term"], "ended by SIGTERM")

        window_sound.check_without_sound(desktop, build, work)
        window_sound.check_sounds(desktop, build, work)
    except (Failure, subprocess.SubprocessError) as e:
        print("FAIL:", e, file=sys.stderr)
        return 1
    finally:
        if desktop is not None:
            desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    print("window test passed; screenshots in", out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
