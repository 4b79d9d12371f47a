#!/usr/bin/env python3
# SPDX-License-Identifier: CC-BY-4.0
# Copyright the unibite authors
"""Synthesises the game's sound effects into WAV files.

This script is the sounds' source, as draw.py is the pictures': every effect
is a few lines of additive synthesis below, rendered during the build into
<build>/r/<name>.wav (r/CMakeLists.txt). The effects and their numbers are
listed in sounds.tsv, which tables.py reads (for this script too) and writes
as the game's header.

    python3 r/sounds.py OUT      # writes OUT/r/<name>.wav for every effect

The files are 16-bit mono PCM at 44100 Hz, the rate SDL_mixer opens by
default (MIX_DEFAULT_FREQUENCY), so loading one converts only its channels and
never resamples it; 44100 Hz is also 735 samples per 60 Hz frame exactly.
Rendering is deterministic: the only noise comes from a fixed-seed generator
of our own and nothing depends on the time, so the same bytes come out on
every run.

To change a sound, edit its function (named as in sounds.tsv) and listen:

    python3 r/sounds.py build/listen && play build/listen/r/good.wav  # sox

then build; tests/art/sounds_test.py checks the format, the level (no sample
near full scale), the length and the onset. Each effect is normalised to its
own peak in EFFECTS, well below full scale so that two effects at once cannot
clip either: the loudest peaks at 0.42 (-7.5 dBFS). Every effect starts
sounding in its first millisecond (the game plays it on the frame of its
event) and fades to silence at its end. To add an effect, add a row to
sounds.tsv (the next id, a lower-case name, r/<name>.wav), a function here
and its entry in EFFECTS.
"""
import io
import math
import os
import struct
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # importing the table's reader leaves no cache in r/
sys.path.insert(0, HERE)
from tables import SOUNDS as TABLE, read_sounds  # noqa: E402  (this folder, beside the script)

RATE = 44100
TAU = 2.0 * math.pi


def attack_decay(t, attack, decay):
    """A linear rise over `attack` seconds, then an exponential fall with the
    time constant `decay`: a struck or plucked note."""
    if t < 0.0:
        return 0.0
    if t < attack:
        return t / attack
    return math.exp(-(t - attack) / decay)


def note(out, start, freq, partials, attack, decay):
    """Adds a note of `freq` Hz from `start` seconds: partials are (ratio,
    level) pairs; higher partials die away faster, as on a struck bar."""
    first = int(round(start * RATE))
    for i in range(first, len(out)):
        t = (i - first) / RATE
        level = 0.0
        for ratio, gain in partials:
            env = attack_decay(t, attack, decay / max(1.0, ratio ** 0.7))
            level += gain * env * math.sin(TAU * freq * ratio * t)
        out[i] += level


def glide(out, start, length, f0, f1, harmonics, attack, decay, tilt=1.0):
    """Adds a tone whose pitch slides from f0 to f1 Hz over `length` seconds
    (evenly in pitch), made of `harmonics` harmonics falling off as 1/n**tilt."""
    first = int(round(start * RATE))
    count = int(round(length * RATE))
    phase = 0.0
    for k in range(count):
        i = first + k
        if i >= len(out):
            break
        t = k / RATE
        freq = f0 * (f1 / f0) ** (k / count)
        env = attack_decay(t, attack, decay)
        level = 0.0
        for n in range(1, harmonics + 1):
            level += math.sin(n * phase) / n ** tilt
        out[i] += env * level
        phase = (phase + TAU * freq / RATE) % TAU


class Noise:
    """White noise from a fixed-seed linear congruential generator, so that a
    noisy effect renders to the same bytes everywhere."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (1103515245 * self.state + 12345) & 0x7FFFFFFF
        return self.state / 0x40000000 - 1.0


def burst(out, start, length, seed, cutoff, attack, decay):
    """Adds a burst of noise low-passed at about `cutoff` Hz (two poles, so
    that it stays soft) and rid of its rumble below about 150 Hz: a snap."""
    noise = Noise(seed)
    lp = 1.0 - math.exp(-TAU * cutoff / RATE)
    hp = 1.0 - math.exp(-TAU * 150.0 / RATE)
    low = lower = slow = 0.0
    first = int(round(start * RATE))
    for k in range(int(round(length * RATE))):
        i = first + k
        if i >= len(out):
            break
        low += lp * (noise.next() - low)
        lower += lp * (low - lower)
        slow += hp * (lower - slow)
        out[i] += attack_decay(k / RATE, attack, decay) * (lower - slow)


# Note frequencies (equal temperament, A4 = 440 Hz).
B5, C5, E5, G5, A5, C6, E6 = 987.77, 523.25, 659.26, 783.99, 880.00, 1046.50, 1318.51

CHIME = [(1, 1.0), (2, 0.22), (3, 0.07)]


def bite(out):
    # A soft snap as the teeth meet, on a small falling thump of the mouth.
    burst(out, 0.0, 0.05, 12345, 2600.0, 0.0005, 0.006)
    glide(out, 0.0, 0.08, 320.0, 120.0, 3, 0.001, 0.02, tilt=2.0)
    burst(out, 0.034, 0.03, 54321, 1800.0, 0.0005, 0.005)


def good(out):
    # Two rising notes of a small glockenspiel, a fourth apart.
    note(out, 0.0, B5, CHIME, 0.002, 0.09)
    note(out, 0.075, E6, CHIME, 0.002, 0.12)


def wrong(out):
    # A low buzz that sinks an octave, softened by its falling harmonics.
    glide(out, 0.0, 0.45, 233.0, 116.5, 10, 0.004, 0.3, tilt=1.4)


def clear(out):
    # A bright major arpeggio up to the octave; the top note rings on.
    for k, freq in enumerate((C5, E5, G5)):
        note(out, 0.07 * k, freq, CHIME + [(4, 0.04)], 0.002, 0.16)
    note(out, 0.21, C6, CHIME + [(4, 0.04)], 0.002, 0.28)


def move(out):
    # A tiny tick.
    note(out, 0.0, 1500.0, [(1, 1.0), (2, 0.2)], 0.001, 0.007)


def choose(out):
    # Two quick notes up: taken.
    note(out, 0.0, A5, [(1, 1.0), (2, 0.15)], 0.001, 0.03)
    note(out, 0.05, E6, [(1, 1.0), (2, 0.15)], 0.001, 0.035)


def score(out):
    # A soft bell: a few inharmonic partials around G5 with a low hum.
    bell = [(0.5, 0.12), (1.0, 1.0), (2.0, 0.3), (2.76, 0.16), (5.4, 0.05)]
    note(out, 0.0, G5, bell, 0.003, 0.35)


# Each effect: its function, its length in seconds, the last part of it that
# fades to silence (seconds), and its peak as a share of full scale.
EFFECTS = {
    "bite": (bite, 0.09, 0.01, 0.40),
    "good": (good, 0.42, 0.03, 0.42),
    "wrong": (wrong, 0.45, 0.08, 0.34),
    "clear": (clear, 0.8, 0.1, 0.42),
    "move": (move, 0.035, 0.005, 0.22),
    "choose": (choose, 0.14, 0.02, 0.30),
    "score": (score, 0.9, 0.15, 0.35),
}


def render(name):
    """The WAV file of one effect, as bytes."""
    synthesise, length, release, peak = EFFECTS[name]
    out = [0.0] * int(round(length * RATE))
    synthesise(out)
    fade = int(round(release * RATE))
    for k in range(fade):
        out[len(out) - fade + k] *= 0.5 + 0.5 * math.cos(math.pi * (k + 1) / fade)
    scale = peak * 32767.0 / max(abs(x) for x in out)
    samples = [int(round(x * scale)) for x in out]
    data = io.BytesIO()
    with wave.open(data, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    return data.getvalue()


def read_table(path=TABLE):
    """The rows of sounds.tsv as (id, name, file), as tables.py reads and
    checks them, and a function here for every name and a row for every
    function."""
    rows = read_sounds(path)
    for row in rows:
        if row.name not in EFFECTS:
            raise ValueError(f"{path}: no function in sounds.py for effect {row.name}")
    missing = set(EFFECTS) - {row.name for row in rows}
    if missing:
        raise ValueError(f"{path}: no row for {', '.join(sorted(missing))}")
    return rows


def main(argv):
    if len(argv) != 2:
        print("usage: sounds.py OUT (writes OUT/r/<name>.wav)", file=sys.stderr)
        return 2
    try:
        rows = read_table()
    except (OSError, ValueError) as e:
        print(f"sounds.py: {e}", file=sys.stderr)
        return 1
    for _, name, file in rows:
        path = os.path.join(argv[1], file)
        part = path + ".part"
        try:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(part, "wb") as f:
                f.write(render(name))
            os.replace(part, path)
        except OSError as e:
            print(f"sounds.py: cannot write {path}: {e.strerror}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
