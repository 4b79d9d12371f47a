#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Copyright the unibite authors
"""The one reader of the tables in r/, and the generator of everything made
from them.

The tables are plain tab-separated text, a header line after the comments
(lines starting with #) and one row per line:

    pictures.tsv  the pictures the game loads (name, size, slot, role)
    sounds.tsv    the sound effects (number, name, file)
    keys.tsv      the keys of a PC keyboard (set-1 code, SDL scancode,
                  KeyboardEvent.code, input-event code, name)

Every check of a table is made here, once, and a fault is reported as
"r/TABLE:LINE: reason". The scripts import the readers:

    from tables import read_pictures, read_sounds, read_keys

(r/draw.py, r/sounds.py, the test corpus and the window test put this
folder on sys.path). The build runs it at configure time:

    python3 r/tables.py OUT

writes, under OUT (the build's generated/ folder):

    unibite/pictures.h  the enum TextureSlot and kPictures
    unibite/sounds.h    the enum SoundEffect, the effects' names and files
    unibite/keys.h      the desktop's key places (SDL scancode, input-event
                        code) with their set-1 codes
    web/keymap.js       the page's KeyboardEvent.code -> set-1 code map
    tables.cmake        the pictures' names and sizes and the sounds' files,
                        for r/CMakeLists.txt

A file is written only when its text changes, so that a table edit that
leaves a header alone rebuilds nothing.
"""
import collections
import csv
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = os.path.join(HERE, "pictures.tsv")
SOUNDS = os.path.join(HERE, "sounds.tsv")
KEYS = os.path.join(HERE, "keys.tsv")

Picture = collections.namedtuple("Picture", ("name", "width", "height", "slot", "symbol", "role"))
Sound = collections.namedtuple("Sound", ("id", "name", "file"))
# sdl, event and evdev are None where that side has no name for the key.
Key = collections.namedtuple("Key", ("code", "sdl", "event", "evdev", "name"))


class TableError(ValueError):
    """A fault in a table; its text names the file and, where there is one,
    the line."""


def _shown(path):
    """The table's name in messages: r/NAME for the tables here."""
    if os.path.dirname(os.path.abspath(path)) == HERE:
        return "r/" + os.path.basename(path)
    return path


def _rows(path, columns):
    """(where, row) for every row of the table at `path` after its header,
    `where` being "FILE:LINE". The header must be `columns`; every row has
    as many columns, separated by one tab each."""
    shown = _shown(path)
    header = False
    with open(path, encoding="utf-8", newline="") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if line.startswith("#") or not line:
                continue
            where = "%s:%d" % (shown, number)
            row = line.split("\t")
            if not header:
                if tuple(row) != columns:
                    raise TableError("%s: the first line after the comments must be the header "
                                     "\"%s\"" % (where, "<tab>".join(columns)))
                header = True
                continue
            if len(row) != len(columns):
                raise TableError("%s: %d tab-separated columns, not %d (%s)"
                                 % (where, len(row), len(columns), ", ".join(columns)))
            yield where, row
    if not header:
        raise TableError("%s: no header line" % shown)


def read_pictures(path=PICTURES, sources=None):
    """The pictures in load order, with width, height and slot as ints; with
    `sources`, a folder, each picture's NAME.svg must be there. Raises
    TableError naming the file and line of the first fault."""
    pictures = []
    names, slots, symbols = set(), set(), set()
    for where, (name, width, height, slot, symbol, role) in _rows(
            path, ("name", "width", "height", "slot", "symbol", "role")):
        if not re.fullmatch(r"[a-z][a-z0-9_]*", name):
            raise TableError("%s: the name \"%s\" is not a plain file stem "
                             "(lower-case letters, digits, _)" % (where, name))
        if name in names:
            raise TableError("%s: %s is listed twice" % (where, name))
        if not re.fullmatch(r"[1-9][0-9]*", width) or not re.fullmatch(r"[1-9][0-9]*", height):
            raise TableError("%s: %s: width and height must be whole numbers above 0"
                             % (where, name))
        if not re.fullmatch(r"0|[1-9][0-9]*", slot) or int(slot) > 255:
            raise TableError("%s: %s: the slot \"%s\" is not 0 to 255" % (where, name, slot))
        if int(slot) in slots:
            raise TableError("%s: %s: slot %s is taken by another picture" % (where, name, slot))
        if symbol != "-":
            if not re.fullmatch(r"kSlot[A-Za-z0-9]+", symbol):
                raise TableError("%s: %s: the symbol \"%s\" is neither - nor a name kSlot..."
                                 % (where, name, symbol))
            if symbol in symbols:
                raise TableError("%s: %s: the symbol %s is used twice" % (where, name, symbol))
            symbols.add(symbol)
        if not re.fullmatch(r"[a-z][a-z-]*", role):
            raise TableError("%s: %s: the role \"%s\" is not one short word "
                             "(lower-case letters, -)" % (where, name, role))
        if sources is not None and not os.path.isfile(os.path.join(sources, name + ".svg")):
            raise TableError("%s: %s: there is no r/%s.svg (run r/draw.py)" % (where, name, name))
        names.add(name)
        slots.add(int(slot))
        pictures.append(Picture(name, int(width), int(height), int(slot), symbol, role))
    if not pictures:
        raise TableError("%s: no pictures" % _shown(path))
    return pictures


def read_sounds(path=SOUNDS):
    """The sound effects by number, each (id, name, file): ids 0 up in order,
    names lower-case letters and digits, each effect in r/NAME.wav. Raises
    TableError naming the file and line of the first fault."""
    sounds = []
    for where, (sid, name, file) in _rows(path, ("id", "name", "file")):
        if sid != str(len(sounds)):
            raise TableError("%s: effect %s has id %s, expected %d" % (where, name, sid, len(sounds)))
        if not re.fullmatch(r"[a-z][a-z0-9]*", name):
            raise TableError("%s: effect name \"%s\" is not lower-case letters and digits"
                             % (where, name))
        if any(s.name == name for s in sounds):
            raise TableError("%s: effect %s is listed twice" % (where, name))
        if file != "r/%s.wav" % name:
            raise TableError("%s: effect %s must be in r/%s.wav, not %s" % (where, name, name, file))
        sounds.append(Sound(len(sounds), name, file))
    if not sounds:
        raise TableError("%s: no sound effects" % _shown(path))
    return sounds


def read_keys(path=KEYS):
    """The keys, each (code, sdl, event, evdev, name): the set-1 code as an
    int, the SDL scancode's name without SDL_SCANCODE_, the KeyboardEvent.code
    and the input-event code as an int, each None where the table has -.
    Several keys may share a set-1 code, but a name on any one side belongs to
    one key only. Raises TableError naming the file and line of the first
    fault."""
    keys = []
    owners = {"SDL scancode": {}, "KeyboardEvent.code": {}, "input-event code": {}}
    for where, (code, sdl, event, evdev, name) in _rows(
            path, ("set1", "sdl", "event", "evdev", "name")):
        if not re.fullmatch(r"0x[0-9A-F]{2}", code) or code == "0x00":
            raise TableError("%s: the set-1 code \"%s\" is not 0x01 to 0xFF (two upper-case hex "
                             "digits; extended keys are 0x80 up)" % (where, code))
        if sdl != "-" and not re.fullmatch(r"[A-Z0-9_]+", sdl):
            raise TableError("%s: the SDL scancode \"%s\" is neither - nor a name as in "
                             "SDL_SCANCODE_NAME, without the prefix" % (where, sdl))
        if event != "-" and not re.fullmatch(r"[A-Z][A-Za-z0-9]*", event):
            raise TableError("%s: the KeyboardEvent.code \"%s\" is neither - nor a code like KeyZ"
                             % (where, event))
        # X key codes are the input-event codes plus 8, and fit in a byte.
        if evdev != "-" and (not re.fullmatch(r"[1-9][0-9]*", evdev) or int(evdev) > 247):
            raise TableError("%s: the input-event code \"%s\" is neither - nor 1 to 247"
                             % (where, evdev))
        if sdl == event == evdev == "-":
            raise TableError("%s: the key %s has no SDL scancode, KeyboardEvent.code or "
                             "input-event code" % (where, code))
        if not name.strip():
            raise TableError("%s: the key %s has no name" % (where, code))
        for side, value in (("SDL scancode", sdl), ("KeyboardEvent.code", event),
                            ("input-event code", evdev)):
            if value == "-":
                continue
            if value in owners[side]:
                raise TableError("%s: the %s %s belongs to the key at line %s already"
                                 % (where, side, value, owners[side][value]))
            owners[side][value] = where.rsplit(":", 1)[1]
        keys.append(Key(int(code, 16), None if sdl == "-" else sdl, None if event == "-" else event,
                        None if evdev == "-" else int(evdev), name))
    if not keys:
        raise TableError("%s: no keys" % _shown(path))
    return keys


# ---- What the build reads ----------------------------------------------------

PICTURES_H = """\
// SPDX-License-Identifier: MIT
// The pictures the game loads, their sizes and texture slots: generated from
// r/pictures.tsv by r/tables.py, do not edit (change the table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The texture slots the code names (the table's symbol column). A slot
// without a name is reached from a named one: the character's poses 1 to 6
// follow kSlotPoseFirst.
enum TextureSlot : int32_t {
%(slots)s};

// One picture the game loads.
struct PictureInfo {
  const char* name;       // file stem: r/NAME.svg is its source
  const char* path;       // "r/NAME.png", relative to the working directory
  int32_t width, height;  // in pixels, as the build renders it
  int32_t slot;           // the texture slot the game loads it into
  std::string_view role;  // what it is for: pose, item-good, screen, ... (see the table)
};

// Every picture, in the order the game loads them.
constexpr PictureInfo kPictures[] = {
%(pictures)s};
constexpr size_t kPictureCount = sizeof kPictures / sizeof kPictures[0];

// The picture the game loads into `slot`, or nullptr when there is none.
constexpr const PictureInfo* PictureInSlot(int32_t slot) {
  for (const PictureInfo& picture : kPictures) {
    if (picture.slot == slot) return &picture;
  }
  return nullptr;
}
"""

SOUNDS_H = """\
// SPDX-License-Identifier: MIT
// Copyright the unibite authors
//
// The game's sound effects: the number the game names each by, and the file
// each is read from. Generated by r/tables.py from r/sounds.tsv, the one
// table of the effects; change the table, not this file.
#pragma once

#include <cstdint>

// One sound effect, numbered as in r/sounds.tsv.
enum SoundEffect : int32_t {
%(enum)s};

// How many effects there are: the valid ones are 0 .. kSoundEffectCount - 1.
constexpr int32_t kSoundEffectCount = %(count)d;

// The short name of each effect (for traces and messages), by SoundEffect.
constexpr const char* kSoundNames[kSoundEffectCount] = {
%(names)s};

// The WAV file of each effect, relative to the game's working directory, by
// SoundEffect.
constexpr const char* kSoundFiles[kSoundEffectCount] = {
%(files)s};
"""

KEYS_H = """\
// SPDX-License-Identifier: MIT
// The keys of a PC keyboard the game can count, by their places: each one's
// set-1 scan code and its names in SDL, in the Linux input layer and on the
// page. Generated from r/keys.tsv by r/tables.py, do not edit (change the
// table); the page's map (web/keymap.js) comes from the same table.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <string_view>

// One key. Two keys share a code where one sits in the other's place on
// another keyboard (the ISO key left of Enter counts as the backslash).
struct KeyPlace {
  uint8_t code;            // the set-1 scan code the game counts (extended keys + 0x80)
  SDL_Scancode sdl;        // SDL_SCANCODE_UNKNOWN where SDL reports none
  int16_t evdev;           // the input-event code (X11 key code - 8), -1 for none
  std::string_view event;  // KeyboardEvent.code, "" where the page has none
};

// Every key, in the table's order.
constexpr KeyPlace kKeyPlaces[] = {
%(keys)s};
"""

KEYMAP_JS = """\
// SPDX-License-Identifier: MIT
// KeyboardEvent.code, the key's place on the keyboard, to the PC set-1 scan
// code the game counts it under. Generated from r/keys.tsv by r/tables.py,
// do not edit (change the table); the desktop's table (unibite/keys.h)
// comes from the same one.
export const SCAN_CODES = new Map([
%(keys)s]);
"""

TABLES_CMAKE = """\
# SPDX-License-Identifier: MIT
# The pictures and sounds the build makes: generated from r/pictures.tsv and
# r/sounds.tsv by r/tables.py, do not edit (change the tables).
set(unibite_picture_names %(names)s)
%(sizes)s# The sound effects' files, relative to the build directory.
set(unibite_sound_files %(sounds)s)
"""


def _quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def pictures_h(pictures):
    slots = "".join("  %s = %d,\n" % (p.symbol, p.slot) for p in pictures if p.symbol != "-")
    rows = "".join("    {%s, %s, %d, %d, %s, %s},\n"
                   % (_quoted(p.name), _quoted("r/%s.png" % p.name), p.width, p.height,
                      p.slot if p.symbol == "-" else p.symbol, _quoted(p.role))
                   for p in pictures)
    return PICTURES_H % {"slots": slots, "pictures": rows}


def _commented(items):
    """Initialiser lines, one item each with its comment, the comments in one
    column as clang-format aligns them (which then keeps one item a line)."""
    lines = ["    %s," % item for item, _ in items]
    column = max(len(line) for line in lines) + 2
    return "".join("%s// %s\n" % (line.ljust(column), comment)
                   for line, (_, comment) in zip(lines, items))


def sounds_h(sounds):
    enums = ["kSound" + s.name[0].upper() + s.name[1:] for s in sounds]
    return SOUNDS_H % {
        "enum": "".join("  %s = %d,\n" % (enum, s.id) for enum, s in zip(enums, sounds)),
        "count": len(sounds),
        "names": _commented([(_quoted(s.name), enum) for enum, s in zip(enums, sounds)]),
        "files": _commented([(_quoted(s.file), enum) for enum, s in zip(enums, sounds)]),
    }


def keys_h(keys):
    rows = "".join("    {0x%02X, %s, %d, %s},\n"
                   % (k.code, "SDL_SCANCODE_" + (k.sdl or "UNKNOWN"),
                      -1 if k.evdev is None else k.evdev, _quoted(k.event or ""))
                   for k in keys)
    return KEYS_H % {"keys": rows}


def keymap_js(keys):
    rows = "".join("  ['%s', 0x%02X],\n" % (k.event, k.code) for k in keys if k.event)
    return KEYMAP_JS % {"keys": rows}


def tables_cmake(pictures, sounds):
    sizes = "".join("set(unibite_picture_%s_width %d)\nset(unibite_picture_%s_height %d)\n"
                    % (p.name, p.width, p.name, p.height) for p in pictures)
    return TABLES_CMAKE % {"names": " ".join(p.name for p in pictures), "sizes": sizes,
                           "sounds": " ".join(s.file for s in sounds)}


def write_if_changed(path, text):
    """Writes `text` to `path` unless it holds that already, so that what
    depends on the file is not rebuilt."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = path + ".part"
    with open(part, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(part, path)


def main(argv):
    if len(argv) != 2:
        print("usage: tables.py OUT (writes the headers, the page's key map and tables.cmake)",
              file=sys.stderr)
        return 2
    out = argv[1]
    try:
        pictures = read_pictures(sources=HERE)
        sounds = read_sounds()
        keys = read_keys()
    except (OSError, TableError) as e:
        print(e, file=sys.stderr)
        return 1
    try:
        write_if_changed(os.path.join(out, "unibite", "pictures.h"), pictures_h(pictures))
        write_if_changed(os.path.join(out, "unibite", "sounds.h"), sounds_h(sounds))
        write_if_changed(os.path.join(out, "unibite", "keys.h"), keys_h(keys))
        write_if_changed(os.path.join(out, "web", "keymap.js"), keymap_js(keys))
        write_if_changed(os.path.join(out, "tables.cmake"), tables_cmake(pictures, sounds))
    except OSError as e:
        print("tables.py: cannot write %s: %s" % (e.filename, e.strerror), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
