#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generates the bad-input corpus for the image and font loaders.

Everything is made here from code, with the standard library (zlib, struct)
and, for the small fonts, fontTools: no binary blobs live in the repository.

    make_corpus.py OUT_DIR [--font GOOD_FONT_FILE]

writes into OUT_DIR:
  fixture/r/*.png      a good set of the images the game reads (r/pictures.tsv)
  images/NAME.png      one PNG case each (the fuzzers' seeds, too)
  images/NAME.argb     for cases that must decode: the exact pixels expected,
                       as two little-endian uint32 (width, height) and then
                       width * height little-endian ARGB words (or, when
                       the file ends after the size, every pixel is 0)
  fonts/NAME.ttf       font cases (also the small fonts the text tests use)
  work/NAME/           a working directory per case: r/ (the good images,
                       linked) and azuki.ttf, with one entry replaced
  work/too-many-pictures/  all 22 images at the size limit
  manifest.tsv         one line per case: NAME, the replaced entry
                       (r/uni.png or azuki.ttf), and what must happen:
                       "exact" (decodes to images/NAME.argb), "empty"
                       (refused; the slot stays empty, one warning),
                       "font-good" (a usable font, not the game's face),
                       "font-own" (a usable font that is the game's face),
                       "font-none" (no font file: no warning) or
                       "font-bad" (refused, one warning)
"""

import argparse
import io
import os
import shutil
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # importing the table's reader leaves no cache in r/
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "r"))
from tables import read_pictures  # noqa: E402

# ---------------------------------------------------------------- PNG writer


def chunk(kind, data, crc=None, length=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    if length is None:
        length = len(data)
    return struct.pack(">I", length) + kind + data + struct.pack(">I", crc)


SIGNATURE = b"\x89PNG\r\n\x1a\n"


def ihdr(width, height, depth, colour, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


IEND = chunk(b"IEND", b"")

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def pack_row(samples, depth):
    """Packs one row of samples (ints) at the bit depth, big-endian."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out = bytearray()
    per_byte = 8 // depth
    for i in range(0, len(samples), per_byte):
        byte = 0
        group = samples[i:i + per_byte]
        for k, s in enumerate(group):
            byte |= s << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, first_filter=0):
    """Applies PNG filters to packed rows, cycling through all five types so
    that every reconstruction path of the decoder is exercised."""
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for y, row in enumerate(rows):
        ftype = (first_filter + y) % 5
        out.append(ftype)
        for x in range(len(row)):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[ftype]
            out.append((row[x] - pred) & 0xFF)
        prev = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def raw_data(pixels, width, height, depth, colour, interlace):
    """pixels[y][x] is a tuple of samples; returns the filtered, uncompressed
    image data."""
    channels = CHANNELS[colour]
    bpp = max(1, channels * depth // 8)
    if not interlace:
        rows = [pack_row([s for p in pixels[y] for s in p], depth) for y in range(height)]
        return filter_rows(rows, bpp)
    out = b""
    for i, (x0, y0, dx, dy) in enumerate(ADAM7):
        xs = range(x0, width, dx)
        ys = range(y0, height, dy)
        if not xs or not ys:
            continue
        rows = [pack_row([s for x in xs for s in pixels[y][x]], depth) for y in ys]
        out += filter_rows(rows, bpp, i)
    return out


def png(pixels, width, height, depth, colour, interlace=0, before_idat=b"", after_idat=b"",
        palette=None, trns=None):
    data = SIGNATURE + ihdr(width, height, depth, colour, interlace) + before_idat
    if palette is not None:
        data += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(raw_data(pixels, width, height, depth, colour, interlace), 9))
    return data + after_idat + IEND


# ----------------------------------------------------- expected ARGB values


def to8(v, depth):
    """A sample of the given depth as the 8-bit value the loader must give:
    low depths are replicated, 16-bit values rounded to nearest."""
    if depth == 16:
        return (v * 255 + 32767) // 65535
    if depth == 8:
        return v
    return v * 255 // ((1 << depth) - 1)


def argb(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b


def expected(pixels, width, height, depth, colour, palette=None, trns=None):
    out = []
    for y in range(height):
        for x in range(width):
            p = pixels[y][x]
            if colour == 3:
                r, g, b = palette[p[0]]
                a = trns[p[0]] if trns is not None and p[0] < len(trns) else 255
                out.append(argb(a, r, g, b))
                continue
            if colour == 0:
                v = to8(p[0], depth)
                a = 255
                if trns is not None and p[0] == struct.unpack(">H", trns)[0]:
                    a = 0
                out.append(argb(a, v, v, v))
            elif colour == 4:
                v = to8(p[0], depth)
                out.append(argb(to8(p[1], depth), v, v, v))
            elif colour == 2:
                a = 255
                if trns is not None and tuple(p) == struct.unpack(">HHH", trns):
                    a = 0
                out.append(argb(a, *(to8(s, depth) for s in p)))
            else:
                out.append(argb(to8(p[3], depth), *(to8(s, depth) for s in p[:3])))
    return struct.pack("<II", width, height) + struct.pack("<%dI" % len(out), *out)


# ------------------------------------------------------------- pixel makers


def pattern(width, height, channels, maxval, seed=1):
    """Deterministic, varied samples (a small LCG), covering 0 and maxval."""
    state = seed
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            p = []
            for c in range(channels):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                v = state % (maxval + 1)
                if (x + y + c) % 11 == 0:
                    v = maxval
                elif (x + 2 * y + c) % 13 == 0:
                    v = 0
                p.append(v)
            row.append(tuple(p))
        rows.append(row)
    return rows


# Sixteen-bit values where rounding to 8 bits is easy to get wrong.
TRICKY16 = [0, 1, 128, 129, 255, 256, 257, 385, 386, 32767, 32768, 32896, 65278, 65279,
            65407, 65408, 65534, 65535]


def tricky16_pixels(width, height):
    rows = []
    k = 0
    for y in range(height):
        row = []
        for x in range(width):
            row.append(tuple(TRICKY16[(k + c * 5) % len(TRICKY16)] for c in range(4)))
            k += 1
        rows.append(row)
    return rows


# ------------------------------------------------------------------ cases


def image_cases():
    """Yields (name, bytes, expected-or-None)."""
    # A small good RGBA image that the damaged cases start from.
    w, h = 13, 7
    base_px = pattern(w, h, 4, 255, seed=7)
    good = png(base_px, w, h, 8, 6)
    good_expect = expected(base_px, w, h, 8, 6)
    yield "good-rgba8", good, good_expect

    # Not images at all.
    yield "empty", b"", None
    yield "not-a-png", b"GIF89a this is not a PNG file at all\n" * 4, None
    yield "signature-only", SIGNATURE, None

    # Truncated at several points of the good file.
    idat_at = good.index(b"IDAT") - 4
    iend_at = good.index(b"IEND") - 4
    for name, cut in [("truncated-in-signature", 5), ("truncated-in-ihdr", 8 + 10),
                      ("truncated-after-ihdr", 8 + 25), ("truncated-in-idat", idat_at + 20)]:
        yield name, good[:cut], None
    # Everything the image needs is there; only what follows its data (the
    # last CRC, the end marker) is missing.
    yield "truncated-idat-crc", good[:iend_at - 2], good_expect
    yield "truncated-before-iend", good[:iend_at], good_expect

    # Bad CRCs: fatal in a critical chunk, ignored in an ancillary one.
    def with_bad_crc(kind):
        at = good.index(kind) - 4
        length = struct.unpack(">I", good[at:at + 4])[0]
        end = at + 8 + length
        crc = struct.unpack(">I", good[end:end + 4])[0] ^ 0x5A5A5A5A
        return good[:end] + struct.pack(">I", crc) + good[end + 4:]

    yield "bad-crc-ihdr", with_bad_crc(b"IHDR"), None
    yield "bad-crc-idat", with_bad_crc(b"IDAT"), None
    text = chunk(b"tEXt", b"Comment\x00damaged", crc=0x12345678)
    yield "bad-crc-text", png(base_px, w, h, 8, 6, before_idat=text), good_expect
    yield "bad-adler32", (lambda d: d)(png_with_bad_adler(base_px, w, h)), None

    # Headers the loader must refuse before allocating.
    one = [[(0, 0, 0, 0)]]
    yield "zero-by-zero", SIGNATURE + ihdr(0, 0, 8, 6) + chunk(b"IDAT", zlib.compress(b"")) + IEND, None
    yield "zero-width", SIGNATURE + ihdr(0, 16, 8, 6) + chunk(b"IDAT", zlib.compress(b"\0" * 16)) + IEND, None
    yield "too-wide", header_only(8193, 1), None
    yield "too-tall", header_only(1, 8193), None
    yield "too-many-pixels", header_only(8192, 2049), None
    yield "huge-header", header_only(0x7FFFFFFF, 0x7FFFFFFF), None
    yield "bad-bit-depth", SIGNATURE + ihdr(4, 4, 7, 6) + IEND, None
    yield "bad-colour-type", SIGNATURE + ihdr(4, 4, 8, 5) + IEND, None
    yield "palette-missing", SIGNATURE + ihdr(2, 2, 8, 3) + chunk(b"IDAT", zlib.compress(b"\0\0\0" * 2)) + IEND, None
    # An index past the palette's end reads as opaque black, as libpng
    # treats it: damaged, but harmless.
    yield "palette-index-out-of-range", png([[(0,), (5,)]], 2, 1, 8, 3, palette=[(1, 2, 3)]), \
        struct.pack("<III", 2, 1, 0xFF010203) + struct.pack("<I", 0xFF000000)
    yield "no-idat", SIGNATURE + ihdr(4, 4, 8, 6) + IEND, None
    yield "idat-too-short", SIGNATURE + ihdr(64, 64, 8, 6) + chunk(b"IDAT", zlib.compress(b"\0" * 100)) + IEND, None
    yield "idat-not-zlib", SIGNATURE + ihdr(4, 4, 8, 6) + chunk(b"IDAT", b"\xff" * 40) + IEND, None
    yield "bad-filter-type", SIGNATURE + ihdr(1, 1, 8, 6) + chunk(b"IDAT", zlib.compress(b"\x09\0\0\0\0")) + IEND, None

    # Decompression bombs. A 20000 x 20000 header is refused at once; a
    # stream far longer than its small image is read only as far as needed;
    # an image at the pixel limit decodes within bounded memory.
    yield "bomb-20000", bomb_header(20000, 20000), None
    yield "bomb-long-stream", bomb_long_stream(), expected(one * 1, 1, 1, 8, 6)
    yield "bomb-at-limit", bomb_at_limit(4096, 4096), None  # expectation written by main()

    # A text chunk that declares (nearly) 2 GiB, in a file of a few bytes.
    big = struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + b"Comment\x00x"
    yield "text-2gib", SIGNATURE + ihdr(1, 1, 8, 6) + big, None
    yield "length-over-31-bits", SIGNATURE + ihdr(1, 1, 8, 6) + struct.pack(">I", 0x80000000) + b"tEXt", None
    # A large but well-formed text chunk is skipped unread.
    many = b"".join(chunk(b"tEXt", b"k\x00" + b"v" * 1000) for _ in range(300))
    yield "many-text-chunks", png(base_px, w, h, 8, 6, before_idat=many), good_expect

    # Every colour type and depth, exact values.
    for depth in (1, 2, 4, 8, 16):
        px = pattern(11, 5, 1, (1 << depth) - 1, seed=depth)
        yield "grey-%d" % depth, png(px, 11, 5, depth, 0), expected(px, 11, 5, depth, 0)
    for depth in (8, 16):
        for colour, name in ((2, "rgb"), (4, "grey-alpha"), (6, "rgba")):
            px = pattern(9, 6, CHANNELS[colour], (1 << depth) - 1, seed=colour * 31 + depth)
            yield "%s-%d" % (name, depth), png(px, 9, 6, depth, colour), expected(px, 9, 6, depth, colour)
    px = tricky16_pixels(6, 3)
    yield "rgba-16-rounding", png(px, 6, 3, 16, 6), expected(px, 6, 3, 16, 6)
    # Every 16-bit value once, so the rounding rule is proven on all of them.
    px = [[(y * 256 + x,) for x in range(256)] for y in range(256)]
    yield "grey-16-every-value", png(px, 256, 256, 16, 0), expected(px, 256, 256, 16, 0)

    palette = [((i * 37) % 256, (i * 91) % 256, (i * 53) % 256) for i in range(16)]
    for depth in (1, 2, 4, 8):
        n = 1 << depth if depth < 8 else 16
        px = [[((x * 3 + y) % n,) for x in range(10)] for y in range(4)]
        pal = palette[:n]
        yield "palette-%d" % depth, png(px, 10, 4, depth, 3, palette=pal), expected(px, 10, 4, depth, 3, palette=pal)
    trns = bytes([0, 128, 255, 7])  # shorter than the palette: the rest is opaque
    px = [[((x + y * 5) % 16,) for x in range(8)] for y in range(8)]
    yield "palette-trns", png(px, 8, 8, 8, 3, palette=palette, trns=trns), expected(px, 8, 8, 8, 3, palette, trns)
    px = pattern(7, 7, 1, 255, seed=3)
    px[2][2] = (77,)
    tr = struct.pack(">H", 77)
    yield "grey-trns", png(px, 7, 7, 8, 0, trns=tr), expected(px, 7, 7, 8, 0, trns=tr)
    px = pattern(7, 7, 3, 65535, seed=5)
    px[1][3] = (1000, 2000, 3000)
    tr = struct.pack(">HHH", 1000, 2000, 3000)
    yield "rgb-16-trns", png(px, 7, 7, 16, 2, trns=tr), expected(px, 7, 7, 16, 2, trns=tr)

    # Interlaced (Adam7), including sizes smaller than one 8 x 8 block.
    for (iw, ih) in ((17, 11), (3, 2), (1, 1)):
        px = pattern(iw, ih, 4, 255, seed=iw)
        yield "interlaced-rgba-%dx%d" % (iw, ih), png(px, iw, ih, 8, 6, interlace=1), expected(px, iw, ih, 8, 6)
    px = [[((x * 5 + y) % 16,) for x in range(12)] for y in range(9)]
    yield "interlaced-palette-4", png(px, 12, 9, 4, 3, interlace=1, palette=palette, trns=trns), \
        expected(px, 12, 9, 4, 3, palette, trns)
    px = pattern(10, 10, 2, 65535, seed=11)
    yield "interlaced-grey-alpha-16", png(px, 10, 10, 16, 4, interlace=1), expected(px, 10, 10, 16, 4)

    # Gamma and colour chunks change nothing: the pixels are the file's own.
    for name, extra in (("gama-1.0", chunk(b"gAMA", struct.pack(">I", 100000))),
                        ("gama-0.45", chunk(b"gAMA", struct.pack(">I", 45455))),
                        ("srgb", chunk(b"sRGB", b"\x00")),
                        ("iccp-garbage", chunk(b"iCCP", b"icc\x00\x00" + zlib.compress(b"not a profile")))):
        yield name + "-rgb-8", png(base_px, w, h, 8, 6, before_idat=extra), good_expect
        px = pattern(5, 4, 3, 65535, seed=13)
        yield name + "-rgb-16", png(px, 5, 4, 16, 2, before_idat=extra), expected(px, 5, 4, 16, 2)


def header_only(width, height):
    return SIGNATURE + ihdr(width, height, 8, 6) + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + IEND


def png_with_bad_adler(px, w, h):
    stream = bytearray(zlib.compress(raw_data(px, w, h, 8, 6, 0), 9))
    stream[-1] ^= 0xFF
    return SIGNATURE + ihdr(w, h, 8, 6) + chunk(b"IDAT", bytes(stream)) + IEND


def deflate_zeros(total, prefix=b""):
    c = zlib.compressobj(9)
    out = [c.compress(prefix)]
    block = bytes(1 << 20)
    left = total
    while left > 0:
        n = min(left, len(block))
        out.append(c.compress(block[:n]))
        left -= n
    out.append(c.flush())
    return b"".join(out)


def bomb_header(width, height):
    # The image data of a real bomb: ~1.5 MB inflating to the whole image.
    return SIGNATURE + ihdr(width, height, 8, 2) + chunk(b"IDAT", deflate_zeros(64 << 20)) + IEND


def bomb_long_stream():
    # A 1 x 1 image whose stream goes on for 64 MiB after its one row.
    return SIGNATURE + ihdr(1, 1, 8, 6) + chunk(b"IDAT", deflate_zeros(64 << 20, b"\0\0\0\0\0")) + IEND


def bomb_at_limit(width, height):
    return SIGNATURE + ihdr(width, height, 8, 6) + chunk(b"IDAT", deflate_zeros((width * 4 + 1) * height)) + IEND


# -------------------------------------------------------- the good images


def good_image(width, height, kind):
    """A plausible piece of art, quick to make: bands of colour, a round
    opaque shape with anti-aliased edges on a transparent surround (for
    kind "sprite"), or fully opaque (kind "picture")."""
    rows = []
    cx, cy = width / 2, height / 2
    radius = min(width, height) * 0.42
    for y in range(height):
        dy = y + 0.5 - cy
        band = bytes((40 + (y * 3) % 180, 90 + (y * 7) % 150, 200 - (y * 5) % 160))
        if kind == "picture":
            rows.append(b"\0" + (band + b"\xff") * width)
            continue
        row = bytearray(b"\0")
        span = radius * radius - dy * dy
        if span <= 0:
            row += bytes(4 * width)
        else:
            half = span ** 0.5
            left, right = cx - half, cx + half

            def cover(x):
                xc = x + 0.5
                return int(round(min(1.0, max(0.0, min(xc - left, right - xc) + 0.5)) * 255))

            # Only the few pixels at each edge are partly covered.
            lo = max(0, int(left) - 1)
            hi = min(width, int(right) + 2)
            row += bytes(4 * lo)
            x = lo
            while x < hi:
                a = cover(x)
                if a == 255 and x + 2 < hi and cover(hi - 3) == 255 and x < hi - 3:
                    row += (band + b"\xff") * (hi - 3 - x)
                    x = hi - 3
                    continue
                row += (band + bytes((a,))) if a else b"\0\0\0\0"
                x += 1
            row += bytes(4 * (width - hi))
        rows.append(bytes(row))
    raw = b"".join(rows)
    return SIGNATURE + ihdr(width, height, 8, 6) + chunk(b"IDAT", zlib.compress(raw, 6)) + IEND


# The game's pictures (r/pictures.tsv) as file, size and kind: the screens
# opaque, the others cut out.
GAME_IMAGES = [(p.name + ".png", p.width, p.height, "picture" if p.role == "screen" else "sprite")
               for p in read_pictures()]

# ------------------------------------------------------------------ fonts


# The game's face name, and the characters the game draws with it.
GAME_FACE = "\u3042\u305a\u304d\u30d5\u30a9\u30f3\u30c8"
GAME_CHARACTERS = "0123456789-\u8cab"


def small_font(family, characters, scale=1.0):
    """A TrueType font made of boxes: each character a frame of a different
    width and height, so that each draws differently, within a cell of 800
    units above the baseline and 200 below (upem 1000). `scale` stretches
    every outline (not the cell)."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    def box(pen, x0, y0, x1, y1, hole=False):
        x0, y0, x1, y1 = (round(v * scale) for v in (x0, y0, x1, y1))
        corners = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        if hole:  # wound the other way
            corners.reverse()
        pen.moveTo(corners[0])
        for corner in corners[1:]:
            pen.lineTo(corner)
        pen.closePath()

    names = [".notdef"] + ["u%04X" % ord(c) for c in characters]
    glyphs, advances = {}, {}
    for i, name in enumerate(names):
        pen = TTGlyphPen(None)
        wide = 900 if name == "u8CAB" else 500
        if name == "u002D":
            box(pen, 50, 300, 450, 380)
        else:
            top = 500 + (i * 37) % 200
            box(pen, 40, 0, wide - 40, top)
            box(pen, 60 + i * 7, 60, wide - 100, top - 60 - i * 5, hole=True)
        glyphs[name] = pen.glyph()
        advances[name] = (wide, 40)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({ord(c): "u%04X" % ord(c) for c in characters})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(advances)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"}, mac=False)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


def font_cases(good_font):
    # Small fonts under the game's face name: one with everything the game
    # draws, and those that lack a glyph or whose digits overflow the cell.
    yield "font-own", "file", small_font(GAME_FACE, GAME_CHARACTERS + "A")
    yield "font-only-a", "file", small_font(GAME_FACE, "A")
    yield "font-no-kan", "file", small_font(GAME_FACE, GAME_CHARACTERS[:-1])
    yield "font-no-minus", "file", small_font(GAME_FACE, GAME_CHARACTERS.replace("-", ""))
    yield "font-huge-digits", "file", small_font(GAME_FACE, GAME_CHARACTERS, scale=6.0)
    yield "font-garbage", "file", bytes((i * 151 + 7) % 256 for i in range(4096))
    yield "font-empty", "file", b""
    yield "font-png", "file", png(pattern(4, 4, 4, 255), 4, 4, 8, 6)
    # An sfnt header promising tables that are not there.
    yield "font-bad-tables", "file", struct.pack(">IHHHH", 0x00010000, 12, 128, 3, 0) + b"glyf" * 40
    if good_font:
        with open(good_font, "rb") as f:
            data = f.read()
        yield "font-good", "file", data
        yield "font-truncated-header", "file", data[:200]
        yield "font-truncated-half", "file", data[:len(data) // 2]
    yield "font-directory", "dir", None
    yield "font-fifo", "fifo", None
    yield "font-symlink-loop", "loop", None
    yield "font-missing", "missing", None


# ------------------------------------------------------------------- main


def make_entry(path, kind, data):
    """Creates one directory entry of the given kind at path."""
    if kind == "file":
        with open(path, "wb") as f:
            f.write(data)
    elif kind == "dir":
        os.mkdir(path)
        with open(os.path.join(path, "inside.png"), "wb") as f:
            f.write(b"a directory in place of a file")
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "loop":
        os.symlink(os.path.basename(path), path)  # points at itself
    elif kind == "missing":
        pass
    elif kind == "sparse":
        # Larger than any asset may be, without using the disk: a PNG
        # signature and then a hole.
        with open(path, "wb") as f:
            f.write(SIGNATURE)
            f.truncate(33 << 20)
    else:
        raise ValueError(kind)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--font", help="a good TrueType file (for the font cases)")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    if os.path.exists(out):
        shutil.rmtree(out)
    for sub in ("fixture/r", "images", "fonts", "work"):
        os.makedirs(os.path.join(out, sub))

    for name, w, h, kind in GAME_IMAGES:
        with open(os.path.join(out, "fixture/r", name), "wb") as f:
            f.write(good_image(w, h, kind))
    if args.font:
        shutil.copyfile(args.font, os.path.join(out, "fixture/azuki.ttf"))

    manifest = []

    def workdir(name, replaced, kind, data):
        wd = os.path.join(out, "work", name)
        os.makedirs(os.path.join(wd, "r"))
        for image, _, _, _ in GAME_IMAGES:
            if "r/" + image != replaced:
                os.symlink(os.path.join("../../../fixture/r", image), os.path.join(wd, "r", image))
        if replaced != "azuki.ttf" and args.font:
            os.symlink("../../fixture/azuki.ttf", os.path.join(wd, "azuki.ttf"))
        make_entry(os.path.join(wd, replaced), kind, data)

    for name, data, expect in image_cases():
        if name == "bomb-at-limit":
            # Header only: every one of the 4096 x 4096 pixels is 0.
            expect = struct.pack("<II", 4096, 4096)
        with open(os.path.join(out, "images", name + ".png"), "wb") as f:
            f.write(data)
        if expect is not None:
            with open(os.path.join(out, "images", name + ".argb"), "wb") as f:
                f.write(expect)
        workdir(name, "r/uni.png", "file", data)
        manifest.append((name, "r/uni.png", "exact" if expect is not None else "empty"))

    for name, kind, expect in (("directory", "dir", None), ("fifo", "fifo", None),
                               ("symlink-loop", "loop", None), ("missing", "missing", None),
                               ("too-large-file", "sparse", None)):
        workdir(name, "r/uni.png", kind, None)
        manifest.append((name, "r/uni.png", "empty"))

    for name, kind, data in font_cases(args.font):
        if kind == "file":
            with open(os.path.join(out, "fonts", name + ".ttf"), "wb") as f:
                f.write(data)
        workdir(name, "azuki.ttf", kind, data)
        expect = {"font-good": "font-good", "font-own": "font-own",
                  "font-missing": "font-none"}.get(name, "font-bad")
        manifest.append((name, "azuki.ttf", expect))

    # Every one of the 22 pictures a valid 4096 x 4096 PNG (64 MiB of pixels
    # each, from a file of 72 KB): more than all pictures may take together.
    # Not in the manifest; the start-up test runs it on its own.
    wd = os.path.join(out, "work", "too-many-pictures")
    os.makedirs(os.path.join(wd, "r"))
    for image, _, _, _ in GAME_IMAGES:
        os.symlink("../../../images/bomb-at-limit.png", os.path.join(wd, "r", image))

    # Nothing at all: no r/, no font.
    os.makedirs(os.path.join(out, "work", "nothing"))
    manifest.append(("nothing", "r/", "empty"))

    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        for row in manifest:
            f.write("\t".join(row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
