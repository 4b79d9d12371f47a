#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Copyright the unibite authors
"""Checks the sound effects the build rendered into <build>/r: the format the
window plays, a level well below full scale, lengths that fit their events,
sound from the first millisecond, silence at the end, and the same bytes when
rendered again.

Usage: sounds_test.py SOUNDS_PY BUILD_DIR
"""
import importlib.util
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

RATE = 44100
FULL = 32768
# The longest each effect may ring, in seconds. A good piece sounds on every
# judgement, and in the slow mode the second comes 34 frames (0.567 s) after
# the first: its chime must be over by then. The menu's tick must not blur
# quick moves.
LONGEST = {"good": 0.5, "move": 0.1, "bite": 0.3}
LONGEST_ANY = 1.0
SHORTEST = 0.02


def samples_of(path):
    with wave.open(path, "rb") as w:
        form = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype())
        frames = w.readframes(w.getnframes())
    return form, list(struct.unpack("<%dh" % (len(frames) // 2), frames))


class Sounds(unittest.TestCase):
    script = build = None

    @classmethod
    def setUpClass(cls):
        spec = importlib.util.spec_from_file_location("sounds", cls.script)
        cls.sounds = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(cls.sounds)
        cls.table = cls.sounds.read_table()

    def test_table_lists_the_seven_effects_in_order(self):
        self.assertEqual([name for _, name, _ in self.table],
                         ["bite", "good", "wrong", "clear", "move", "choose", "score"])

    def test_each_effect_is_short_quiet_and_starts_at_once(self):
        for _, name, file in self.table:
            with self.subTest(name):
                path = os.path.join(self.build, file)
                form, s = samples_of(path)
                # A plain 44-byte header before the samples: what SDL reads.
                self.assertEqual(os.path.getsize(path), 44 + 2 * len(s))
                self.assertEqual(form, (1, 2, RATE, "NONE"))
                length = len(s) / RATE
                self.assertGreaterEqual(length, SHORTEST)
                self.assertLessEqual(length, LONGEST.get(name, LONGEST_ANY))
                peak = max(abs(x) for x in s)
                # Well below full scale (two effects at once still fit), yet
                # loud enough to be heard at a low volume.
                self.assertLess(peak, 0.6 * FULL)
                self.assertGreater(peak, 0.1 * FULL)
                # Sounding within the first millisecond, near its full level
                # within 10 ms: the sound belongs to the frame of its event.
                self.assertGreater(max(abs(x) for x in s[:RATE // 1000]), 0.02 * FULL)
                self.assertGreater(max(abs(x) for x in s[:RATE // 100]), 0.25 * peak)
                # Faded out: no click when it stops.
                self.assertLess(max(abs(x) for x in s[-RATE // 1000:]), 0.01 * FULL)

    def test_rendering_again_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, self.script, out], check=True)
            for _, name, file in self.table:
                with self.subTest(name):
                    with open(os.path.join(self.build, file), "rb") as a, \
                            open(os.path.join(out, file), "rb") as b:
                        self.assertTrue(a.read() == b.read(),
                                        f"{file} differs from the build's when rendered again")

    def test_unwritable_output_fails_with_one_line(self):
        with tempfile.TemporaryDirectory() as out:
            blocker = os.path.join(out, "r")
            open(blocker, "w").close()  # a file where the folder r/ must go
            run = subprocess.run([sys.executable, self.script, out],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
            self.assertIn("cannot write", run.stderr)


if __name__ == "__main__":
    Sounds.script, Sounds.build = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
