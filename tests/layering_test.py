#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Keeps the layers pointing one way: host/ -> game/ -> platform/.

Reads every source under game/ and platform/ and fails, naming the file and
line, when platform/ includes anything from game/ or host/ or SDL, or game/
includes anything from host/ or SDL.

    layering_test.py ROOT            check the tree at ROOT
    layering_test.py ROOT --planted  copy the tree, plant one wrong include
                                     in each layer in turn, and fail unless
                                     the check catches every one
"""
import pathlib
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')

# What each layer may not include: a path prefix, or SDL in any spelling.
FORBIDDEN = {
    "platform": ("game/", "host/", "SDL"),
    "game": ("host/", "SDL"),
}


def violations(root):
    found = []
    for layer, banned in FORBIDDEN.items():
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".cc", ".hpp"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and any(m.group(1).startswith(b) for b in banned):
                    found.append("%s:%d: %s/ must not include %s" %
                                 (path.relative_to(root), number, layer, m.group(1)))
    return found


def plants_of():
    return [("platform/canvas.h", '#include "game/state.h"'),
              ("platform/ops.cpp", '#include "host/host.h"'),
              ("game/play.cpp", "#include <SDL.h>"),
              ("game/frame.cpp", '#include "host/key_script.h"')]


def planted(root):
    plants = plants_of()
    missed = []
    for file, line in plants:
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp)
            for layer in FORBIDDEN:
                shutil.copytree(root / layer, copy / layer)
            target = copy / file
            target.write_text(line + "\n" + target.read_text())
            if not any(v.startswith(file + ":1:") for v in violations(copy)):
                missed.append("%s: %s" % (file, line))
    return missed


def main():
    root = pathlib.Path(sys.argv[1])
    if "--planted" in sys.argv[2:]:
        missed = planted(root)
        for m in missed:
            print("not caught: " + m)
        print("layering: %d of %d planted includes caught" % (len(plants_of()) - len(missed),
                                                             len(plants_of())))
        return 1 if missed else 0
    found = violations(root)
    for v in found:
        print(v)
    print("layering: %s" % ("ok" if not found else "%d wrong includes" % len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
