#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs PNG pictures of one icon at several sizes into a Windows icon file
(.ico), each stored as the PNG it is (as Windows reads them since Vista),
for the program's resource.

usage: make_icon.py OUT.ico SIZE.png...
"""

import struct
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make_icon.py OUT.ico SIZE.png...")
    images = []
    for path in sys.argv[2:]:
        data = open(path, "rb").read()
        if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
            sys.exit("make_icon: %s is not a PNG file" % path)
        width, height = struct.unpack(">II", data[16:24])
        if not (1 <= width <= 256 and 1 <= height <= 256):
            sys.exit("make_icon: %s is %d x %d; an icon is at most 256 x 256" % (path, width, height))
        images.append((width, height, data))
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, bodies = b"", b""
    for width, height, data in images:
        # 256 is written as 0; 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(head + entries + bodies)


if __name__ == "__main__":
    main()
