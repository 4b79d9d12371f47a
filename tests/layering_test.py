#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Keeps the layers pointing one way:

    programs/ -> host/sdl/ | host/web/ -> host/ -> game/ -> platform/
    board/ (the score board service) -> host/ -> ...

Reads every C++ source under the layers' folders and fails, naming the file
and line, for an include that points the wrong way:

  platform/  nothing of game/, host/, programs/, tests/, nor SDL or
             Emscripten's headers (the browser's variants of the platform
             get what they need from the page through their own headers)
  game/      of the platform only platform/ops.h and platform/constants.h
             (the game reaches the world through the operations); nothing of
             host/, programs/, SDL or Emscripten
  host/      (the loop, key scripts, recordings) nothing of its backends
             host/sdl/ and host/web/, programs/, SDL or Emscripten
  host/sdl/  nothing of host/web/, programs/ or Emscripten
  host/web/  nothing of host/sdl/, programs/ or SDL
  board/     (the score board, a service on host/) nothing of the window
             backends host/sdl/ and host/web/, programs/, SDL or Emscripten
  board/client/  (the desktop's client of the board) the same, and nothing
             of the service: the game links none of its libraries
and nothing below board/ includes it.

    layering_test.py ROOT            check the tree at ROOT
    layering_test.py ROOT --planted  copy the tree, plant one wrong include
                                     for each rule in turn, and fail unless
                                     the check catches every one
"""
import pathlib
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SDL = re.compile(r"^SDL2?[/_.]|^SDL\b|^SDL2/")
EMSCRIPTEN = re.compile(r"^emscripten[/.]")


def sdl(name):
    return bool(SDL.match(name))


def emscripten(name):
    return bool(EMSCRIPTEN.match(name))


def under(*prefixes):
    return lambda name: name.startswith(prefixes)


# Each folder's rules: (what it may not include, why), checked in turn. A
# folder's files are those directly in it; host/'s backends are folders of
# their own.
RULES = {
    "platform": [
        (under("game/", "host/", "board/", "programs/", "tests/"), "a layer above it"),
        (sdl, "SDL"),
        (emscripten, "Emscripten"),
    ],
    "game": [
        (lambda n: n.startswith("platform/") and n not in ("platform/ops.h",
                                                            "platform/constants.h"),
         "the platform but through platform/ops.h and platform/constants.h"),
        (under("host/", "board/", "programs/", "tests/"), "a layer above it"),
        (sdl, "SDL"),
        (emscripten, "Emscripten"),
    ],
    "host": [
        (under("host/sdl/", "host/web/"), "a backend"),
        (under("board/", "programs/", "tests/"), "a layer above it"),
        (sdl, "SDL"),
        (emscripten, "Emscripten"),
    ],
    "host/sdl": [
        (under("host/web/"), "the browser's backend"),
        (under("board/", "programs/", "tests/"), "a layer above it"),
        (emscripten, "Emscripten"),
    ],
    "host/web": [
        (under("host/sdl/"), "the SDL backend"),
        (under("board/", "programs/", "tests/"), "a layer above it"),
        (sdl, "SDL"),
    ],
    "board": [
        (under("host/sdl/", "host/web/"), "a window backend"),
        (under("programs/", "tests/"), "a layer above it"),
        (sdl, "SDL"),
        (emscripten, "Emscripten"),
    ],
    "board/client": [
        (lambda n: n.startswith("board/") and not n.startswith("board/client/"),
         "the service"),
        (under("host/sdl/", "host/web/"), "a window backend"),
        (under("programs/", "tests/"), "a layer above it"),
        (sdl, "SDL"),
        (emscripten, "Emscripten"),
    ],
}

# One planted include per rule: (file, include line).
PLANTS = [
    ("platform/canvas.h", '#include "game/state.h"'),
    ("platform/ops.cpp", "#include <SDL.h>"),
    ("platform/text_web.cpp", "#include <emscripten.h>"),
    ("game/play.cpp", '#include "platform/canvas.h"'),
    ("game/frame.cpp", '#include "host/key_script.h"'),
    ("game/menu.cpp", "#include <SDL2/SDL.h>"),
    ("game/state.cpp", "#include <emscripten/emscripten.h>"),
    ("host/host.cpp", '#include "host/sdl/window_backend.h"'),
    ("host/recording.cpp", '#include "programs/x.h"'),
    ("host/key_script.cpp", "#include <SDL_keyboard.h>"),
    ("host/host.h", "#include <emscripten.h>"),
    ("host/sdl/x11.cpp", '#include "host/web/x.h"'),
    ("host/sdl/gamepad.cpp", '#include "programs/y.h"'),
    ("host/sdl/frame_log.cpp", "#include <emscripten.h>"),
    ("host/web/web_backend.cpp", '#include "host/sdl/sdl_keymap.h"'),
    ("host/web/rand_web.cpp", '#include "tests/support/corpus.h"'),
    ("host/web/glyph_bake.cpp", "#include <SDL.h>"),
    ("host/key_script.h", '#include "board/submission.h"'),
    ("board/service.cpp", '#include "host/sdl/window_backend.h"'),
    ("board/verifier.cpp", '#include "programs/z.h"'),
    ("board/main.cpp", "#include <SDL2/SDL.h>"),
    ("board/store.h", "#include <emscripten.h>"),
    ("board/client/submit.cpp", '#include "board/store.h"'),
    ("board/client/submit.h", '#include "host/web/x.h"'),
]


def sources(root, folder):
    for path in sorted((root / folder).glob("*")):
        if path.is_file() and path.suffix in (".cpp", ".h", ".cc", ".hpp"):
            yield path


def violations(root):
    found = []
    for folder, rules in RULES.items():
        for path in sources(root, folder):
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(2)
                for banned, what in rules:
                    if banned(name):
                        found.append("%s:%d: %s/ must not include %s (%s)" %
                                     (path.relative_to(root).as_posix(), number, folder, name,
                                      what))
                        break
    return found


def planted(root):
    missed = []
    for file, line in PLANTS:
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp)
            for folder in RULES:
                if not (copy / folder).exists():
                    shutil.copytree(root / folder, copy / folder)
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
        print("layering: %d of %d planted includes caught" % (len(PLANTS) - len(missed),
                                                             len(PLANTS)))
        return 1 if missed else 0
    found = violations(root)
    for v in found:
        print(v)
    print("layering: %s" % ("ok" if not found else "%d wrong includes" % len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
