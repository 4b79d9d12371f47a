#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the committed SVG sources in r/ are exactly what r/draw.py
writes: draws them all into a temporary folder and compares the two folders
byte for byte, naming the first file that differs (and its first differing
line), or one that only one of them has.

usage: svgs_test.py R_FOLDER
"""

import os
import subprocess
import sys
import tempfile


def first_difference(a, b):
    """The first line (1-based) where the two texts differ."""
    lines_a, lines_b = a.splitlines(), b.splitlines()
    for n, (x, y) in enumerate(zip(lines_a, lines_b), 1):
        if x != y:
            return n
    return min(len(lines_a), len(lines_b)) + 1


def main():
    rdir = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="unibite-svgs-") as out:
        run = subprocess.run([sys.executable, "-B", os.path.join(rdir, "draw.py"), out],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print("draw.py failed: " + run.stderr.strip(), file=sys.stderr)
            return 1
        drawn = {f for f in os.listdir(out) if f.endswith(".svg")}
        committed = {f for f in os.listdir(rdir) if f.endswith(".svg")}
        for name in sorted(drawn | committed):
            if name not in committed:
                print("r/%s: draw.py writes it, but it is not in r/" % name, file=sys.stderr)
                return 1
            if name not in drawn:
                print("r/%s: in r/, but draw.py does not write it" % name, file=sys.stderr)
                return 1
            with open(os.path.join(out, name), "rb") as f:
                want = f.read()
            with open(os.path.join(rdir, name), "rb") as f:
                got = f.read()
            if want != got:
                line = first_difference(want.decode("utf-8", "replace"),
                                        got.decode("utf-8", "replace"))
                print("r/%s differs from what draw.py writes, first at line %d "
                      "(run python3 r/draw.py)" % (name, line), file=sys.stderr)
                return 1
    print("%d SVG files as draw.py writes them" % len(drawn))
    return 0


if __name__ == "__main__":
    sys.exit(main())
