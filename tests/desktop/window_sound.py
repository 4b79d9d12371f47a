# SPDX-License-Identifier: MIT
"""The sound part of the real-window test (window_test.py), on its desktop.

The game runs with SDL's disk audio driver, which writes the mixed stream to a
file. The replay's sound trace (for the keys and seed the frame log records)
names the frame of every effect; the frame log gives the mixer's position at
that frame; each effect's waveform must be in the stream there, within a
frame. (The driver's file position runs ahead of wall time, so positions are
never converted to times.)
"""

import array
import math
import operator
import os
import wave

from x_desktop import KEY_DOWN, KEY_UP, KEY_Z, Failure, Game, replay

KEY_M = 0x32
FRAME_SAMPLES = 44100 // 60  # sample frames per game frame
EFFECTS = ("bite", "good", "wrong", "clear", "move", "choose", "score")
GOOD_KINDS = (11, 12)


def wav_samples(path):
    with wave.open(path) as w:
        return array.array("h", w.readframes(w.getnframes()))


def stream_samples(path):
    """The left channel of the stream the disk audio driver wrote (16-bit
    stereo at 44100 Hz, as the game opens the device)."""
    data = array.array("h")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    return data[0::2]


def find_waveform(stream, template, near):
    """The offset within four frames of `near` where `stream` best matches
    `template` (normalised correlation: a coarse pass over the attack, then
    the best few candidates at full length), and that correlation."""
    def corr(at, t):
        seg = stream[at:at + len(t)]
        energy = sum(map(operator.mul, seg, seg))
        if len(seg) < len(t) or energy == 0:
            return 0.0
        return sum(map(operator.mul, seg, t)) / math.sqrt(energy * sum(map(operator.mul, t, t)))
    head, whole = template[:128], template[:4096]
    span = range(max(0, near - 4 * FRAME_SAMPLES), near + 4 * FRAME_SAMPLES)
    best = sorted(span, key=lambda at: corr(at, head))[-8:]
    return max(((at, corr(at, whole)) for at in best), key=lambda c: c[1])


def predicted_kinds(build, work, seed, count=40):
    """The kinds of the first items a run with this seed serves: rand() is
    drawn only to serve, so they come in this order whatever is played. Read
    from a quick round that nobody plays."""
    state = os.path.join(work, "kinds.csv")
    replay(build, work, "29 z down\n30 z up\n89 z down\n90 z up\n120 down down\n121 down up\n"
           "122 z down\n123 z up\n", 123 + 90 * count, [], seed=seed, state=state)
    with open(state) as f:
        rows = [line.strip().split(",") for line in f]
    rows = [dict(zip(rows[0], r)) for r in rows[1:]]
    return [int(r["itemKind"]) for r in rows
            if r["scene"] == "3" and int(r["frame"]) > 1 and int(r["frame"]) % 90 == 1]


def press_window_key(game, name):
    """Presses a key of the window's own, which no sample shows; returns the
    last step before it and a step by which the window has taken it."""
    before = game.last_step()
    game.desktop.xdotool("keydown", name)
    game.wait_steps(3)
    game.desktop.xdotool("keyup", name)
    game.wait_steps(3)
    return before, game.last_step()


def play_every_sound(game, kinds):
    """Plays, in a game started muted, to every sound effect: a tick while
    muted, M, the menu, a quick round with a good piece and then a wrong one
    to the score, a slow round cleared (each good piece bitten twice, four
    points), M again and a last tick. Returns the first and last steps whose
    sounds are to be heard."""
    game.wait_steps(40)
    game.tap("z", KEY_Z)
    game.wait_steps(70)
    game.tap("z", KEY_Z)
    game.wait_steps(40)
    game.tap("Down", KEY_DOWN)
    heard_from = press_window_key(game, "m")[1] + 1
    game.tap("Up", KEY_UP)
    game.wait_steps(5)
    game.tap("Down", KEY_DOWN)
    game.wait_steps(5)
    start, served, bitten_good = game.tap("z", KEY_Z) + 1, 0, False
    while True:
        good = kinds[served] in GOOD_KINDS
        served += 1
        if good != bitten_good:
            game.wait_until(start + 90 * served)
            press = game.tap("z", KEY_Z)
            if press - start - 90 * served > 40:
                raise Failure("a bite came %d frames after its serving" %
                              (press - start - 90 * served))
            if not good:
                break
            bitten_good = True
    game.wait_until(press + 36 + 60 + 90 + 60)  # the score shown, its bell rung
    game.tap("z", KEY_Z)
    game.wait_steps(5)
    game.tap("Up", KEY_UP)
    game.wait_steps(5)
    start, points, cycle = game.tap("z", KEY_Z) + 1, 0, 0
    while points < 10:
        cycle += 1
        served += 1
        if kinds[served - 1] not in GOOD_KINDS:
            continue
        serve = start + 180 * cycle
        game.wait_until(serve)
        first = game.tap("z", KEY_Z)
        if first - serve > 40:
            raise Failure("a bite came %d frames after its serving" % (first - serve))
        game.wait_until(first + 89)  # the bite has ended; the piece rests at x 487
        second = game.tap("z", KEY_Z)
        # Each bite judges the piece twice if the next serving lets it; the
        # second bite needs the cloche still up.
        judged = [first + 36, first + 70]
        if second - serve < 140:
            judged += [second + 37, second + 71]
        for frame in judged:
            if frame < serve + 180 and points < 10:
                points, cleared = points + 1, frame
    game.wait_until(cleared + 30 + 60)  # the clear screen, the fanfare over
    game.tap("z", KEY_Z)
    game.wait_steps(5)
    heard_until = press_window_key(game, "m")[0]
    game.tap("Down", KEY_DOWN)
    game.wait_steps(5)
    return heard_from, heard_until


def quit_game(game):
    status = game.quit()
    if status != 0:
        raise Failure("Escape ended the game with status %d: %s" % (status, game.stderr()))


def check_sounds(desktop, build, work):
    """Every effect is in the stream the window's mixer wrote, within a frame
    of the mixer's position at the frame the replay's sound trace names; the
    ones started while muted are not; M never reaches the game."""
    audio = os.path.join(work, "audio.raw")
    game = Game(desktop, build, work, args=["--mute"],
                audio={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio})
    game.wait_for_focus()
    game.wait_steps(1)  # the seed is logged before the first frame
    # (The seed may, very rarely, be the second before the one logged.)
    kinds = predicted_kinds(build, work, game.seed())
    heard_from, heard_until = play_every_sound(game, kinds)
    quit_game(game)
    trace = os.path.join(work, "sounds.txt")
    replay(build, work, game.key_script(), game.last_step(), [], seed=game.seed(), sounds=trace)
    started = {}
    with open(trace) as f:
        for line in f:
            frame, name = line.split()
            started.setdefault(int(frame), []).append(name)
    missing = set(EFFECTS) - {n for names in started.values() for n in names}
    if missing:
        raise Failure("the run never sounded %s" % ", ".join(sorted(missing)))
    mixed = {int(l[1]): int(l[2]) for l in game.log() if l[0] == "mixed"}
    stream = stream_samples(audio)
    waves = {name: wav_samples(os.path.join(work, "r", name + ".wav")) for name in EFFECTS}
    # What should be heard: every effect not muted from the mixer's position
    # at its frame on, so that each is looked for together with the tails of
    # those before it and the others of its frame.
    heard = [0] * (len(stream) + 44100)
    for frame, names in started.items():
        for name in names if heard_from <= frame <= heard_until else ():
            for i, v in enumerate(waves[name], mixed[frame]):
                heard[i] += v
    offsets = []
    for frame, names in sorted(started.items()):
        at = mixed[frame]
        if not heard_from <= frame <= heard_until:
            length = max(len(waves[n]) for n in names)
            if any(stream[max(0, at - FRAME_SAMPLES):at + length]):
                raise Failure("frame %d (%s) sounded while muted" % (frame, " ".join(names)))
            continue
        found, corr = find_waveform(stream, heard[at:at + 4096], at)
        if corr < 0.95 or abs(found - at) > FRAME_SAMPLES:
            raise Failure("frame %d (%s) is not in the stream within a frame of sample %d: best "
                          "match at %d, correlation %.3f" % (frame, " ".join(names), at, found,
                                                             corr))
        offsets.append(found - at)
    if any(KEY_M in game.held(l) for l in game.steps()):
        raise Failure("the game's keyboard sample saw M")
    delays = sorted(int(l[2]) / 1e6 for l in game.log() if l[0] == "heard")
    print("sound: %d frames' effects found, %s samples from the logged position; from starting "
          "to leaving the mixer median %.1f ms, max %.1f ms" %
          (len(offsets), sorted(set(offsets)), delays[len(delays) // 2], delays[-1]))


def check_without_sound(desktop, build, work):
    """Without an audio device, or when it is lost (a stream that cannot be
    written), the game says so in one line and plays on."""
    for audio, line in (({"SDL_AUDIODRIVER": "nonexistent"}, "unibite: playing without sound: "),
                        ({"SDL_AUDIODRIVER": "alsa", "ALSA_CONFIG_PATH": os.devnull},
                         "unibite: playing without sound: "),
                        ({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "/dev/full"},
                         "unibite: the audio device is gone; playing on without sound")):
        game = Game(desktop, build, work, audio=audio)
        game.wait_steps(60)
        quit_game(game)
        # The disk driver announces itself in two lines.
        said = [l for l in game.stderr().split("\n")
                if l and not l.startswith("CRITICAL: ") and "azuki.ttf" not in l]
        if len(said) != 1 or not said[0].startswith(line):
            raise Failure("with %s the game said %r" % (audio, said))
