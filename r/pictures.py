# SPDX-License-Identifier: MIT
"""Reads the table of the game's pictures, r/pictures.tsv, for the Python
scripts: r/draw.py, the test corpus and the window test (which put this
folder on sys.path and import it).

    from pictures import read_pictures
    for p in read_pictures():
        p.name, p.width, p.height, p.slot, p.symbol, p.role

The build reads the same table in r/CMakeLists.txt, with more checks.
"""
import collections
import csv
import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures.tsv")
COLUMNS = ("name", "width", "height", "slot", "symbol", "role")

Picture = collections.namedtuple("Picture", COLUMNS)


def read_pictures(path=TABLE):
    """The pictures in load order, with width, height and slot as ints.
    Raises ValueError naming the file and line of the first fault."""
    pictures = []
    header = False
    with open(path, encoding="utf-8", newline="") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("#") or not line.rstrip("\r\n"):
                continue
            row = next(csv.reader([line], delimiter="\t", quoting=csv.QUOTE_NONE))
            where = "%s:%d" % (path, number)
            if not header:
                if tuple(row) != COLUMNS:
                    raise ValueError("%s: the first line after the comments must be the header %s"
                                     % (where, "\\t".join(COLUMNS)))
                header = True
                continue
            if len(row) != len(COLUMNS):
                raise ValueError("%s: %d columns, not %d" % (where, len(row), len(COLUMNS)))
            try:
                pictures.append(Picture(row[0], int(row[1]), int(row[2]), int(row[3]), row[4],
                                        row[5]))
            except ValueError:
                raise ValueError("%s: width, height and slot must be numbers" % where) from None
    if not pictures:
        raise ValueError("%s: no pictures" % path)
    return pictures
