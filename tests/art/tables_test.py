#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks r/tables.py, the one reader of the tables in r/: a fault in a
table is reported with its file, line and reason, the committed tables read
cleanly, and writing the generated files again leaves them untouched, so that
nothing is rebuilt.

usage: tables_test.py R_FOLDER
"""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # importing the reader leaves no cache in r/
sys.path.insert(0, os.path.abspath(sys.argv.pop(1)))
import tables  # noqa: E402

PICTURES = "name\twidth\theight\tslot\tsymbol\trole\n"
SOUNDS = "id\tname\tfile\n"
KEYS = "set1\tsdl\tevent\tevdev\tname\n"

# (reader, table text, line of the fault, a piece of the reason)
FAULTS = [
    ("pictures", "# a comment\nname\twidth\n", 2, "must be the header"),
    ("pictures", PICTURES + "a\t1\t1\t0\t-\tpose\textra\n", 2, "7 tab-separated columns, not 6"),
    ("pictures", PICTURES + "A\t1\t1\t0\t-\tpose\n", 2, "not a plain file stem"),
    ("pictures", PICTURES + "a\t1\t1\t0\t-\tpose\na\t1\t1\t1\t-\tpose\n", 3, "listed twice"),
    ("pictures", PICTURES + "a\t0\t1\t0\t-\tpose\n", 2, "whole numbers above 0"),
    ("pictures", PICTURES + "a\t1\t1\t256\t-\tpose\n", 2, "not 0 to 255"),
    ("pictures", PICTURES + "a\t1\t1\t3\t-\tpose\nb\t1\t1\t3\t-\tpose\n", 3, "slot 3 is taken"),
    ("pictures", PICTURES + "a\t1\t1\t0\tSlotA\tpose\n", 2, "neither - nor a name kSlot"),
    ("pictures", PICTURES + "a\t1\t1\t0\tkSlotA\tpose\nb\t1\t1\t1\tkSlotA\tpose\n", 3,
     "used twice"),
    ("pictures", PICTURES + "a\t1\t1\t0\t-\tPose\n", 2, "not one short word"),
    ("pictures", PICTURES, None, "no pictures"),
    ("sounds", SOUNDS + "1\tbite\tr/bite.wav\n", 2, "has id 1, expected 0"),
    ("sounds", SOUNDS + "0\tBite\tr/Bite.wav\n", 2, "not lower-case letters and digits"),
    ("sounds", SOUNDS + "0\tbite\tr/bite.ogg\n", 2, "must be in r/bite.wav"),
    ("sounds", SOUNDS + "0\tbite\tr/bite.wav\n1\tbite\tr/bite.wav\n", 3, "listed twice"),
    ("keys", KEYS + "0x1\tESCAPE\tEscape\t1\tEscape\n", 2, "is not 0x01 to 0xFF"),
    ("keys", KEYS + "0x01\tescape\tEscape\t1\tEscape\n", 2, "SDL scancode"),
    ("keys", KEYS + "0x01\tESCAPE\tescape\t1\tEscape\n", 2, "KeyboardEvent.code"),
    ("keys", KEYS + "0x01\tESCAPE\tEscape\t248\tEscape\n", 2, "neither - nor 1 to 247"),
    ("keys", KEYS + "0x01\t-\t-\t-\tEscape\n", 2, "has no SDL scancode"),
    ("keys", KEYS + "0x01\tESCAPE\tEscape\t1\t \n", 2, "has no name"),
    ("keys", KEYS + "0x01\tESCAPE\tEscape\t1\tEscape\n0x02\tESCAPE\tDigit1\t2\t1\n", 3,
     "belongs to the key at line 2"),
]


class Tables(unittest.TestCase):
    def test_a_fault_names_its_file_line_and_reason(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "table.tsv")
            for reader, text, line, reason in FAULTS:
                with self.subTest(reader=reader, reason=reason):
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                    with self.assertRaises(tables.TableError) as caught:
                        getattr(tables, "read_" + reader)(path)
                    where = path if line is None else "%s:%d" % (path, line)
                    self.assertTrue(str(caught.exception).startswith(where + ": "),
                                    str(caught.exception))
                    self.assertIn(reason, str(caught.exception))

    def test_a_picture_needs_its_source(self):
        tables.read_pictures(sources=tables.HERE)
        with tempfile.TemporaryDirectory() as empty:
            with self.assertRaisesRegex(tables.TableError,
                                        r"^r/pictures.tsv:\d+: cloche: there is no r/cloche.svg"):
                tables.read_pictures(sources=empty)

    def test_writing_again_leaves_the_files_untouched(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(tables.main(["tables.py", out]), 0)
            written = [os.path.join(folder, name)
                       for folder, _, files in os.walk(out) for name in files]
            self.assertEqual(len(written), 5)  # three headers, the key map, tables.cmake
            for path in written:
                os.utime(path, ns=(1, 1))
            self.assertEqual(tables.main(["tables.py", out]), 0)
            for path in written:
                self.assertEqual(os.stat(path).st_mtime_ns, 1, path)


if __name__ == "__main__":
    unittest.main()
