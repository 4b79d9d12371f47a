#!/usr/bin/env python3
# SPDX-License-Identifier: CC-BY-4.0
"""Writes the game's artwork as SVG files beside this script.

The SVG files are the sources the build renders to PNG. They are committed,
and the suite checks that they are exactly what this script writes: touch a
picture up here, not in its SVG. This script keeps the pieces that several
pictures share (the character, the sushi, the lettering) in one place:
change it and run `python3 r/draw.py` to rewrite every SVG. The pictures
are those of the table r/pictures.tsv, each drawn here under its name
(DRAWINGS) at the size the table gives it.

Style: flat pastel shapes with a soft highlight, round dark-plum outlines,
rounded lettering (Motoya L Maruberi, thickened with a stroke). Japanese
first, a short English line beneath.
"""
import argparse
import functools
import math
import os
import re
import sys

sys.dont_write_bytecode = True  # importing the table's reader leaves no cache in r/
from tables import read_pictures  # noqa: E402  (this folder, beside the script)

HERE = os.path.dirname(os.path.abspath(__file__))

INK = "#4a3040"        # outlines and lettering
CREAM = "#fff8ea"
SKIN = "#ffe2cc"
BLUSH = "#ff9fb0"
HAIR = "#6b3f2a"
HAIR_HI = "#8d5a3c"
DRESS = "#ff8fb4"
DRESS_DARK = "#e86f98"
UNI = "#ffb62e"        # sea-urchin roe
UNI_HI = "#ffd978"
UNI_DARK = "#e88a10"
IKURA = "#e8331f"
NEGI = "#5fc24a"
RICE = "#ffffff"
NORI = "#22362c"
WOOD = "#e9b97a"
WOOD_DARK = "#c98e4e"
FONT = "MotoyaLMaru, IPAGothic, sans-serif"


def svg(width, height, body, defs=""):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">\n'
        f"<defs>{DEFS}{defs}</defs>\n{body}\n</svg>\n"
    )


DEFS = f"""
<radialGradient id="uniGrad" cx="40%" cy="35%" r="70%">
  <stop offset="0" stop-color="{UNI_HI}"/><stop offset="1" stop-color="{UNI}"/>
</radialGradient>
<radialGradient id="ikuraGrad" cx="35%" cy="30%" r="70%">
  <stop offset="0" stop-color="#ffb08a"/><stop offset="0.45" stop-color="#ff5a2e"/>
  <stop offset="1" stop-color="#c42314"/>
</radialGradient>
<linearGradient id="silver" x1="0" y1="0" x2="1" y2="0.3">
  <stop offset="0" stop-color="#9aa6b6"/><stop offset="0.3" stop-color="#f4f8fc"/>
  <stop offset="0.55" stop-color="#d5dde7"/><stop offset="1" stop-color="#8794a6"/>
</linearGradient>
<linearGradient id="wood" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#f3cd92"/><stop offset="1" stop-color="{WOOD}"/>
</linearGradient>
"""


def text(x, y, s, size, fill=INK, anchor="middle", weight=2.0, outline=None,
         outline_width=0.0, extra=""):
    """Rounded lettering, thickened by a stroke of its own colour; an outline
    of another colour, when given, lies behind it."""
    out = ""
    common = (f'x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" '
              f'text-anchor="{anchor}" stroke-linejoin="round" {extra}')
    if outline:
        out += (f'<text {common} fill="{outline}" stroke="{outline}" '
                f'stroke-width="{outline_width}">{s}</text>')
    out += (f'<text {common} fill="{fill}" stroke="{fill}" '
            f'stroke-width="{weight}">{s}</text>')
    return out


def star(cx, cy, r, points=5, inner=0.45, rot=-90):
    pts = []
    for i in range(points * 2):
        rr = r if i % 2 == 0 else r * inner
        a = math.radians(rot + i * 180 / points)
        pts.append(f"{cx + rr * math.cos(a):.1f},{cy + rr * math.sin(a):.1f}")
    return " ".join(pts)


def twinkle(cx, cy, r, fill="#fff3a0", stroke=INK, sw=3, opacity=1.0):
    """A four-pointed sparkle with curved sides."""
    k = r * 0.18
    d = (f"M{cx},{cy - r} Q{cx + k},{cy - k} {cx + r},{cy} "
         f"Q{cx + k},{cy + k} {cx},{cy + r} Q{cx - k},{cy + k} {cx - r},{cy} "
         f"Q{cx - k},{cy - k} {cx},{cy - r}Z")
    return (f'<path d="{d}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" '
            f'stroke-linejoin="round" opacity="{opacity}"/>')


# ---------------------------------------------------------------- sushi ----
# Each piece is drawn in a 128 x 128 box, sitting on its bottom edge.

def gunkan(topping):
    """A battleship roll: rice in a band of nori, the topping heaped on top."""
    return f"""
<g stroke="{INK}" stroke-width="4" stroke-linejoin="round">
  <ellipse cx="64" cy="106" rx="50" ry="14" fill="{NORI}"/>
  <path d="M14,62 L14,106 A50,14 0 0 0 114,106 L114,62 Z" fill="{NORI}"/>
  <path d="M24,70 L24,100" stroke="#3d5a4a" stroke-width="5" fill="none" stroke-linecap="round"/>
  <ellipse cx="64" cy="62" rx="50" ry="14" fill="{RICE}"/>
</g>
{topping}
"""


def uni_lobes(cx, cy, scale=1.0):
    """A heap of roe tongues: the shape that says 'sea urchin'."""
    out = ""
    lobes = [(-30, 6, -20), (-12, 2, -8), (8, 0, 6), (28, 6, 18), (-20, -10, -14),
             (4, -14, 0), (22, -8, 14)]
    for dx, dy, rot in lobes:
        x, y = cx + dx * scale, cy + dy * scale
        out += (f'<ellipse cx="{x:.1f}" cy="{y:.1f}" rx="{17 * scale:.1f}" '
                f'ry="{11 * scale:.1f}" transform="rotate({rot} {x:.1f} {y:.1f})" '
                f'fill="url(#uniGrad)" stroke="{INK}" stroke-width="3.5"/>')
        out += (f'<path d="M{x - 8 * scale:.1f},{y - 2 * scale:.1f} '
                f'q{8 * scale:.1f},{-6 * scale:.1f} {16 * scale:.1f},0" fill="none" '
                f'stroke="{UNI_DARK}" stroke-width="2" stroke-linecap="round" '
                f'transform="rotate({rot} {x:.1f} {y:.1f})"/>')
    return out


def item_guni():
    return gunkan(uni_lobes(64, 52))


def item_uni():
    """Sea urchin on a bed of rice held by a nori belt, with a little shiso
    leaf: a different cut from the roll, the same gold."""
    return f"""
<g stroke="{INK}" stroke-width="4" stroke-linejoin="round">
  <path d="M12,100 C10,72 30,64 64,64 C98,64 118,72 116,100 C116,112 100,116 64,116 C28,116 12,112 12,100 Z" fill="{RICE}"/>
  <path d="M30,100 q6,-8 12,0 M58,104 q6,-8 12,0 M86,100 q6,-8 12,0" stroke="#e4e0d6" stroke-width="3" fill="none"/>
  <path d="M20,70 C30,50 44,44 54,46 C48,58 36,68 20,70 Z" fill="#7fd35c"/>
</g>
{uni_lobes(68, 60, 1.05)}
<path d="M50,66 L50,114 L78,114 L78,66 Z" fill="{NORI}" stroke="{INK}" stroke-width="4" stroke-linejoin="round"/>
"""


def item_ikura():
    beads = ""
    spots = [(32, 56), (52, 52), (72, 52), (92, 56), (42, 42), (62, 38), (82, 42),
             (26, 66), (100, 66), (52, 64), (72, 64), (62, 50)]
    for x, y in spots:
        beads += (f'<circle cx="{x}" cy="{y}" r="12" fill="url(#ikuraGrad)" '
                  f'stroke="{INK}" stroke-width="3"/>'
                  f'<ellipse cx="{x - 4}" cy="{y - 5}" rx="4" ry="2.6" fill="#fff" '
                  f'opacity="0.9"/>'
                  f'<circle cx="{x + 3}" cy="{y + 2}" r="3" fill="#ff8a3c" opacity="0.8"/>')
    return gunkan(beads)


def item_negi():
    rings = ""
    spots = [(30, 58, 0), (50, 50, 20), (72, 52, -15), (94, 58, 10), (42, 40, -25),
             (64, 36, 5), (84, 42, 30), (38, 66, 15), (60, 62, -10), (86, 66, 0),
             (62, 48, 40)]
    for x, y, rot in spots:
        rings += (f'<g transform="rotate({rot} {x} {y})">'
                  f'<ellipse cx="{x}" cy="{y}" rx="12" ry="9" fill="{NEGI}" '
                  f'stroke="{INK}" stroke-width="3"/>'
                  f'<ellipse cx="{x}" cy="{y}" rx="6" ry="4" fill="#eaffd0" '
                  f'stroke="#2f8a2a" stroke-width="2"/></g>')
    return gunkan(rings)


ITEMS = {"uni": item_uni, "guni": item_guni, "gikura": item_ikura, "gnegi": item_negi}


def item_svg(item):
    return svg(128, 128, ITEMS[item]())


def placed(item, x, y, scale=1.0):
    return f'<g transform="translate({x} {y}) scale({scale})">{ITEMS[item]()}</g>'


# ------------------------------------------------------------ character ----
# Uniko, who loves sea urchin: a round-faced girl with a bob, a sea-urchin hair
# clip, a pink top and a napkin. Her mouth sits at about (165, 295), where a
# piece in flight lands.

def urchin(cx, cy, r, sw=3):
    """A purple sea urchin ball with spines."""
    spines = ""
    for i in range(16):
        a = math.radians(i * 22.5)
        x1, y1 = cx + r * 0.8 * math.cos(a), cy + r * 0.8 * math.sin(a)
        x2, y2 = cx + r * 1.45 * math.cos(a), cy + r * 1.45 * math.sin(a)
        spines += f"M{x1:.1f},{y1:.1f} L{x2:.1f},{y2:.1f} "
    return (f'<path d="{spines}" stroke="{INK}" stroke-width="{sw * 1.6}" stroke-linecap="round"/>'
            f'<path d="{spines}" stroke="#8a5ab8" stroke-width="{sw * 0.7}" stroke-linecap="round"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#7a4aa8" stroke="{INK}" stroke-width="{sw}"/>'
            f'<circle cx="{cx - r * 0.3:.1f}" cy="{cy - r * 0.3:.1f}" r="{r * 0.28:.1f}" fill="#b88ae0"/>')


def eyes(kind, look=0):
    """Eyes at (125, 225) and (232, 225)."""
    out = ""
    for ex in (125, 232):
        x = ex + look
        if kind == "open":
            out += (f'<ellipse cx="{x}" cy="225" rx="17" ry="24" fill="{INK}"/>'
                    f'<ellipse cx="{x + 5}" cy="214" rx="7" ry="9" fill="#fff"/>'
                    f'<circle cx="{x - 6}" cy="235" r="3.5" fill="#fff"/>')
        elif kind == "wide":
            out += (f'<ellipse cx="{x}" cy="222" rx="20" ry="28" fill="{INK}"/>'
                    f'<ellipse cx="{x + 6}" cy="209" rx="8" ry="10" fill="#fff"/>'
                    f'<circle cx="{x - 7}" cy="234" r="4" fill="#fff"/>')
        elif kind == "happy":  # closed, curved up
            out += (f'<path d="M{x - 20},232 Q{x},202 {x + 20},232" fill="none" '
                    f'stroke="{INK}" stroke-width="8" stroke-linecap="round"/>')
        elif kind == "squeeze":  # > <
            s = 1 if ex < 180 else -1
            out += (f'<path d="M{x - 16 * s},210 L{x + 14 * s},225 L{x - 16 * s},240" '
                    f'fill="none" stroke="{INK}" stroke-width="8" stroke-linecap="round" '
                    f'stroke-linejoin="round"/>')
        elif kind == "flat":  # let down: heavy lids
            out += (f'<ellipse cx="{x}" cy="232" rx="16" ry="14" fill="{INK}"/>'
                    f'<rect x="{x - 22}" y="212" width="44" height="16" fill="{SKIN}"/>'
                    f'<path d="M{x - 20},228 L{x + 20},228" stroke="{INK}" stroke-width="6" '
                    f'stroke-linecap="round"/>'
                    f'<circle cx="{x + 4}" cy="234" r="3.5" fill="#fff"/>')
        elif kind == "stars":
            out += (f'<polygon points="{star(x, 224, 26)}" fill="#ffd23a" stroke="{INK}" '
                    f'stroke-width="5" stroke-linejoin="round"/>'
                    f'<circle cx="{x - 5}" cy="216" r="4" fill="#fff"/>')
    return out


def brows(kind, look=0):
    out = ""
    for ex in (125, 232):
        x = ex + look
        if kind == "up":
            out += (f'<path d="M{x - 18},176 Q{x},164 {x + 18},176" fill="none" '
                    f'stroke="{HAIR}" stroke-width="6" stroke-linecap="round"/>')
        elif kind == "sad":
            s = 1 if ex < 180 else -1
            out += (f'<path d="M{x - 18 * s},186 L{x + 16 * s},178" fill="none" '
                    f'stroke="{HAIR}" stroke-width="6" stroke-linecap="round"/>')
    return out


def mouth(kind):
    """Mouth centred near (168, 295)."""
    if kind == "smile":
        return (f'<path d="M146,286 Q168,308 190,286" fill="none" stroke="{INK}" '
                f'stroke-width="6" stroke-linecap="round"/>')
    if kind == "o":
        return (f'<ellipse cx="170" cy="292" rx="11" ry="13" fill="#9c3048" stroke="{INK}" '
                f'stroke-width="5"/>')
    if kind == "open":
        return (f'<ellipse cx="168" cy="295" rx="32" ry="30" fill="#9c3048" stroke="{INK}" '
                f'stroke-width="6"/>'
                f'<path d="M146,310 Q168,296 190,310 Q180,322 168,322 Q156,322 146,310 Z" '
                f'fill="#ff7a8c"/>')
    if kind == "wide":
        return (f'<path d="M108,262 Q168,246 228,262 Q236,330 168,352 Q100,330 108,262 Z" '
                f'fill="#9c3048" stroke="{INK}" stroke-width="7" stroke-linejoin="round"/>'
                f'<path d="M116,266 Q168,254 220,266 L218,276 Q168,266 118,276 Z" fill="#fff"/>'
                f'<path d="M128,320 Q168,296 208,320 Q196,346 168,348 Q140,346 128,320 Z" '
                f'fill="#ff7a8c"/>')
    if kind == "chomp":
        return (f'<path d="M140,292 L152,300 L164,290 L176,300 L188,290 L198,298" '
                f'fill="none" stroke="{INK}" stroke-width="6" stroke-linecap="round" '
                f'stroke-linejoin="round"/>')
    if kind == "flat":
        return (f'<path d="M150,300 Q160,294 170,300 Q180,306 190,300" fill="none" '
                f'stroke="{INK}" stroke-width="6" stroke-linecap="round"/>')
    if kind == "grin":
        return (f'<path d="M128,280 Q168,282 208,280 Q204,330 168,336 Q132,330 128,280 Z" '
                f'fill="#9c3048" stroke="{INK}" stroke-width="6" stroke-linejoin="round"/>'
                f'<path d="M134,284 Q168,286 202,284 L200,294 Q168,296 136,294 Z" fill="#fff"/>'
                f'<path d="M144,318 Q168,304 192,318 Q182,332 168,332 Q154,332 144,318 Z" '
                f'fill="#ff7a8c"/>')
    return ""


def cheeks(puffed=False, strong=False):
    r = 30 if puffed else 22
    op = 0.85 if strong else 0.6
    out = ""
    for cx in (92, 262):
        out += f'<ellipse cx="{cx}" cy="272" rx="{r}" ry="{r * 0.62:.0f}" fill="{BLUSH}" opacity="{op}"/>'
        if strong:
            out += (f'<path d="M{cx - 12},268 l6,-6 M{cx - 2},268 l6,-6 M{cx + 8},268 l6,-6" '
                    f'stroke="#ff6f8a" stroke-width="3" stroke-linecap="round"/>')
    return out


def head(face, puffed=False):
    """The head: hair behind, face, bangs and clip, then the face's features."""
    e, b, m, extra = face
    face_shape = ("M40,240 C40,150 100,96 185,96 C270,96 330,150 330,240 "
                  "C330,320 268,372 185,372 C102,372 40,320 40,240 Z")
    if puffed:
        face_shape = ("M34,246 C34,150 100,96 185,96 C270,96 336,150 336,246 "
                      "C336,330 272,376 185,376 C98,376 34,330 34,246 Z")
    return f"""
<g stroke-linejoin="round">
  <path d="M22,250 C14,130 90,58 185,58 C280,58 356,130 348,250 C346,300 334,336 318,352
           L300,300 L70,300 L52,352 C36,336 24,300 22,250 Z" fill="{HAIR}" stroke="{INK}" stroke-width="7"/>
  <path d="{face_shape}" fill="{SKIN}" stroke="{INK}" stroke-width="7"/>
  <path d="M44,214 C46,140 104,82 185,82 C266,82 326,140 326,214 C300,190 290,160 282,140
           C262,172 226,180 196,170 C208,160 212,146 210,134 C184,168 124,182 86,170
           C92,160 96,150 96,140 C78,166 62,196 44,214 Z" fill="{HAIR}" stroke="{INK}" stroke-width="7"/>
  <path d="M110,112 C140,96 180,92 210,98" fill="none" stroke="{HAIR_HI}" stroke-width="10" stroke-linecap="round"/>
  {urchin(292, 110, 22)}
  {cheeks(puffed, extra == 'delight')}
  {brows(b)}
  {eyes(e)}
  {mouth(m)}
</g>
"""


def body(arms="rest"):
    out = f"""
<g stroke="{INK}" stroke-width="7" stroke-linejoin="round">
  <path d="M46,480 C46,408 96,362 185,362 C274,362 324,408 324,480 Z" fill="{DRESS}"/>
  <path d="M120,366 L185,440 L250,366 C232,360 208,358 185,358 C162,358 138,360 120,366 Z" fill="#fff"/>
  <path d="M150,370 L185,414 L220,370" fill="none" stroke="{DRESS_DARK}" stroke-width="4"/>
</g>
"""
    if arms == "rest":
        out += f"""
<g stroke="{INK}" stroke-width="6">
  <ellipse cx="92" cy="446" rx="26" ry="20" fill="{SKIN}"/>
  <ellipse cx="280" cy="446" rx="26" ry="20" fill="{SKIN}"/>
</g>"""
    return out


def cheer_arms():
    """Fists up by the cheeks, drawn over the head."""
    return f"""
<g stroke-linecap="round">
  <path d="M84,470 C58,440 44,400 56,350" fill="none" stroke="{INK}" stroke-width="40"/>
  <path d="M84,470 C58,440 44,400 56,350" fill="none" stroke="{DRESS}" stroke-width="28"/>
  <path d="M286,470 C312,440 326,400 314,350" fill="none" stroke="{INK}" stroke-width="40"/>
  <path d="M286,470 C312,440 326,400 314,350" fill="none" stroke="{DRESS}" stroke-width="28"/>
  <circle cx="58" cy="334" r="25" fill="{SKIN}" stroke="{INK}" stroke-width="6"/>
  <circle cx="312" cy="334" r="25" fill="{SKIN}" stroke="{INK}" stroke-width="6"/>
  <path d="M46,326 q12,-6 22,0 M300,326 q12,-6 22,0" fill="none" stroke="{INK}" stroke-width="4"/>
</g>"""


def counter():
    """The sushi counter along the bottom and the plate the pieces are served
    on (under the item at 470..597 x 280..407)."""
    return f"""
<rect x="-10" y="428" width="660" height="62" fill="url(#wood)" stroke="{INK}" stroke-width="6"/>
<path d="M0,450 C120,446 240,454 360,448 C460,444 560,452 640,448" fill="none" stroke="{WOOD_DARK}" stroke-width="3"/>
<path d="M30,468 C160,464 300,472 420,466 C520,462 600,470 640,466" fill="none" stroke="{WOOD_DARK}" stroke-width="3"/>
<g stroke="{INK}" stroke-width="5">
  <ellipse cx="534" cy="418" rx="102" ry="22" fill="#cfe6f5"/>
  <ellipse cx="534" cy="410" rx="104" ry="22" fill="#ffffff"/>
  <ellipse cx="534" cy="408" rx="72" ry="12" fill="none" stroke="#8fc0e0" stroke-width="4"/>
</g>
"""


POSES = {
    # name: (eyes, brows, mouth, extra), puffed cheeks, lean in (degrees), arms
    "uniko_1n": (("open", "", "smile", ""), False, 0, "rest"),
    "uniko_2p": (("wide", "up", "o", "notice"), False, 4, "rest"),
    "uniko_3a": (("open", "up", "open", ""), False, 5, "rest"),
    "uniko_4r": (("squeeze", "up", "wide", ""), False, 6, "rest"),
    "uniko_5g": (("happy", "", "chomp", ""), True, 2, "rest"),
    "uniko_6x": (("flat", "sad", "flat", "down"), False, -2, "rest"),
    "uniko_7o": (("stars", "up", "grin", "delight"), False, 0, "cheer"),
}


def pose_svg(name):
    face, puffed, lean, arms = POSES[name]
    marks = ""
    extra = face[3]
    if extra == "notice":
        marks = (f'<g transform="rotate(12 330 78)">'
                 f'<path d="M322,40 L338,40 L334,92 L326,92 Z" fill="#ff6a5a" stroke="{INK}" '
                 f'stroke-width="5" stroke-linejoin="round"/>'
                 f'<circle cx="330" cy="110" r="9" fill="#ff6a5a" stroke="{INK}" stroke-width="5"/></g>')
    elif extra == "down":
        marks = (f'<path d="M318,160 C306,180 304,196 316,202 C328,196 328,180 318,160 Z" '
                 f'fill="#9fd8ff" stroke="{INK}" stroke-width="4" stroke-linejoin="round"/>'
                 f'<path d="M96,80 l-12,-18 M120,72 l-4,-20 M146,70 l2,-20" stroke="#8aa0c0" '
                 f'stroke-width="5" stroke-linecap="round"/>')
    elif extra == "delight":
        marks = (f'<path d="M20,118 c-10,-16 10,-26 18,-10 c8,-16 28,-6 18,10 l-18,20 z" '
                 f'fill="#ff7aa0" stroke="{INK}" stroke-width="4" stroke-linejoin="round"/>'
                 + twinkle(318, 52, 20) + twinkle(28, 200, 14, sw=2.5))
    if name == "uniko_5g":
        marks = (f'<path d="M330,250 q8,10 0,20 M340,242 q10,18 0,36" fill="none" '
                 f'stroke="{INK}" stroke-width="4" stroke-linecap="round"/>'
                 f'<path d="M28,250 q-10,10 0,20 M16,242 q-14,18 0,36" fill="none" '
                 f'stroke="{INK}" stroke-width="4" stroke-linecap="round"/>')
    # The head is drawn a little smaller about the mouth so that, leaning in
    # (turning about the mouth, towards the plate), it stays left of x 350.
    tilt = f'transform="rotate({lean} 168 300) translate(168 300) scale(0.9) translate(-168 -300)"'
    return svg(640, 480, f"""
{counter()}
{body(arms)}
<g {tilt}>{head(face, puffed)}</g>
{cheer_arms() if arms == "cheer" else ""}
{marks}
""")


# --------------------------------------------------------------- cloche ----

def cloche_svg():
    """A silver dome. Drawn at 0.7 from (350, 150) when lowered, its opaque
    body must cover image x 171..354, y 186..368 (the item below)."""
    return svg(512, 512, f"""
<g stroke="{INK}" stroke-width="9" stroke-linejoin="round">
  <ellipse cx="256" cy="70" rx="34" ry="22" fill="url(#silver)"/>
  <rect x="240" y="76" width="32" height="22" fill="#b8c2d0"/>
  <path d="M30,392 C30,196 130,92 256,92 C382,92 482,196 482,392 Z" fill="url(#silver)"/>
  <path d="M10,392 C10,378 40,372 256,372 C472,372 502,378 502,392 C502,410 472,418 256,418 C40,418 10,410 10,392 Z" fill="#c4cedb"/>
</g>
<path d="M96,300 C96,210 150,148 220,128" fill="none" stroke="#ffffff" stroke-width="22" stroke-linecap="round" opacity="0.85"/>
<circle cx="100" cy="338" r="11" fill="#fff" opacity="0.85"/>
<path d="M400,360 C420,300 420,240 396,196" fill="none" stroke="#7d8aa0" stroke-width="10" stroke-linecap="round" opacity="0.6"/>
""")


# -------------------------------------------------------------- sparkle ----
# Eight stages of one burst, 512 x 512 each. The game plays the cells
# 5, 6, 7, 0, 1, 2, 3, 4 of a 4096-wide sheet in turn, so stage s sits in
# cell (s + 5) % 8.

def burst_stage(s):
    cx = cy = 256
    out = ""
    # A soft glow that swells to the peak (stage 3) and fades.
    glow = [0.35, 0.55, 0.6, 0.6, 0.5, 0.35, 0.2, 0.08][s]
    gr = [60, 100, 130, 150, 165, 175, 185, 190][s]
    out += (f'<circle cx="{cx}" cy="{cy}" r="{gr}" fill="url(#glow)" opacity="{glow}"/>')
    # Stars fly out from the centre along eight rays.
    dist = [0, 40, 90, 140, 175, 200, 218, 230][s]
    size = [0, 26, 34, 40, 34, 26, 18, 10][s]
    op = [1, 1, 1, 1, 0.95, 0.8, 0.6, 0.35][s]
    colours = ["#ffd23a", "#ff8fb4", "#8fe0ff", "#ffd23a", "#b8f070", "#ff8fb4",
               "#ffd23a", "#c8a0ff"]
    for i in range(8):
        if size == 0:
            break
        a = math.radians(i * 45 + 22.5 + s * 4)
        x, y = cx + dist * math.cos(a), cy + dist * math.sin(a)
        if i % 2 == 0:
            out += (f'<polygon points="{star(x, y, size, rot=-90 + s * 10)}" fill="{colours[i]}" '
                    f'stroke="{INK}" stroke-width="5" stroke-linejoin="round" opacity="{op}"/>')
        else:
            out += twinkle(round(x, 1), round(y, 1), size * 0.8, fill=colours[i], sw=4, opacity=op)
    # Little dots trail behind.
    for i in range(8):
        if s < 2:
            break
        a = math.radians(i * 45 + s * 4)
        d = dist * 0.72
        out += (f'<circle cx="{cx + d * math.cos(a):.1f}" cy="{cy + d * math.sin(a):.1f}" '
                f'r="{max(3, 10 - s)}" fill="#fff3a0" stroke="{INK}" stroke-width="3" opacity="{op}"/>')
    # The flash in the middle.
    core = [70, 96, 80, 60, 40, 22, 0, 0][s]
    if core:
        out += twinkle(cx, cy, core, fill="#fffbd0", sw=5)
    return out


def sparkle_svg():
    cells = ""
    for s in range(8):
        cell = (s + 5) % 8
        cells += f'<g transform="translate({cell * 512} 0)">{burst_stage(s)}</g>\n'
    glow = """
<radialGradient id="glow">
  <stop offset="0" stop-color="#fffbd0" stop-opacity="0.9"/>
  <stop offset="0.6" stop-color="#fff3b0" stop-opacity="0.3"/>
  <stop offset="1" stop-color="#ffe68a" stop-opacity="0"/>
</radialGradient>"""
    return svg(4096, 512, cells, glow)


# ------------------------------------------------------------- screens ----

def paper(fill=CREAM, dots="#ffe7c2"):
    """The background of the explanation and result screens: cream with
    polka dots."""
    out = f'<rect width="640" height="480" fill="{fill}"/>'
    for row in range(9):
        for col in range(12):
            x = col * 56 + (28 if row % 2 else 0) + 10
            y = row * 56 + 10
            out += f'<circle cx="{x}" cy="{y}" r="6" fill="{dots}"/>'
    return out


def ribbon(x, y, w, h, fill, jp, en, jp_size=34, en_size=16):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{h / 2}" fill="{fill}" '
            f'stroke="{INK}" stroke-width="5"/>'
            + text(x + w / 2, y + h * 0.55, jp, jp_size, fill="#fff", outline=INK, outline_width=7)
            + text(x + w / 2, y + h * 0.55 + en_size + 6, en, en_size, weight=1.0)
            if en else
            f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{h / 2}" fill="{fill}" '
            f'stroke="{INK}" stroke-width="5"/>'
            + text(x + w / 2, y + h / 2 + jp_size * 0.36, jp, jp_size, fill="#fff",
                   outline=INK, outline_width=7))


def chart_svg():
    """Which pieces to eat. The game lays the good pieces at (80, 120) and
    (80, 270), the wrong ones at (380, 120) and (380, 270)."""
    body = paper()
    body += text(320, 52, "おしながき", 40, outline="#fff", outline_width=10)
    body += text(320, 78, "Which pieces to eat", 18, weight=1.0)

    def column(x, fill, edge, title, sub):
        out = (f'<rect x="{x}" y="96" width="250" height="324" rx="26" fill="{fill}" '
               f'stroke="{edge}" stroke-width="6"/>')
        out += text(x + 125, 446, title, 26, fill=edge)
        out += text(x + 125, 468, sub, 15, weight=0.8)
        return out

    body += column(60, "#fff1c4", "#e08a00", "たべると 1貫 ふえる！", "Good: one more piece")
    body += column(360, "#ffe0e6", "#d8344e", "たべると おしまい…", "Wrong: the round ends")
    # Frames for the four pieces, and their names.
    names = {(80, 120): ("うに", "sea urchin", "#e08a00"),
             (80, 270): ("ぐんかん", "urchin roll", "#e08a00"),
             (380, 120): ("いくら", "salmon roe", "#d8344e"),
             (380, 270): ("ねぎ", "green onion", "#d8344e")}
    for (x, y), (jp, en, edge) in names.items():
        body += (f'<rect x="{x - 6}" y="{y - 6}" width="140" height="140" rx="18" '
                 f'fill="#ffffff" stroke="{edge}" stroke-width="4" stroke-dasharray="10 6"/>')
        body += text(x + 184, y + 64, jp, 24)
        body += text(x + 184, y + 88, en, 14, weight=0.6)
    # A big circle and cross mark each column's verdict.
    body += (f'<circle cx="270" cy="104" r="24" fill="#fff" stroke="#e08a00" stroke-width="9"/>')
    body += (f'<circle cx="572" cy="104" r="28" fill="#fff"/>'
             f'<path d="M552,84 L592,124 M592,84 L552,124" stroke="#d8344e" stroke-width="10" '
             f'stroke-linecap="round"/>')
    return svg(640, 480, body)


def key_cap(x, y, label, size=56):
    return (f'<rect x="{x}" y="{y + 6}" width="{size}" height="{size}" rx="12" fill="#b9a7b2" '
            f'stroke="{INK}" stroke-width="5"/>'
            f'<rect x="{x}" y="{y}" width="{size}" height="{size}" rx="12" fill="#fff" '
            f'stroke="{INK}" stroke-width="5"/>'
            + text(x + size / 2, y + size * 0.7, label, size * 0.55))


def small_key(x, y, label, w=34, h=26):
    """A small key cap for the keys the window reads, lettered to fit."""
    return (f'<rect x="{x}" y="{y + 3}" width="{w}" height="{h}" rx="7" fill="#b9a7b2" '
            f'stroke="{INK}" stroke-width="3"/>'
            f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="7" fill="#fff" '
            f'stroke="{INK}" stroke-width="3"/>'
            + text(x + w / 2, y + h * 0.7, label, 14, weight=0.8))


def gamepad(x, y):
    """A small gamepad, about 48 x 28, its south button lit."""
    return (f'<path d="M{x + 8},{y} L{x + 36},{y} C{x + 46},{y} {x + 48},{y + 14} {x + 44},{y + 24} '
            f'C{x + 41},{y + 31} {x + 34},{y + 30} {x + 30},{y + 22} L{x + 14},{y + 22} '
            f'C{x + 10},{y + 30} {x + 3},{y + 31} {x},{y + 24} C{x - 4},{y + 14} {x - 2},{y} '
            f'{x + 8},{y} Z" fill="#dde8f7" stroke="{INK}" stroke-width="3" '
            'stroke-linejoin="round"/>'
            f'<path d="M{x + 7},{y + 11} h10 M{x + 12},{y + 6} v10" stroke="{INK}" '
            'stroke-width="3" stroke-linecap="round"/>'
            f'<circle cx="{x + 33}" cy="{y + 15}" r="4" fill="#ff8fb4" stroke="{INK}" '
            'stroke-width="2"/>'
            f'<circle cx="{x + 37}" cy="{y + 8}" r="3" fill="#fff" stroke="{INK}" '
            'stroke-width="2"/>')


def rules_svg():
    body = paper("#eef8ff", "#d8ecff")
    body += text(320, 44, "あそびかた", 38, outline="#fff", outline_width=10)
    body += text(320, 68, "How to play", 16, weight=1.0)
    # Step 1: the cloche up, press Z.
    body += (f'<rect x="24" y="80" width="290" height="196" rx="24" fill="#fff" '
             f'stroke="{INK}" stroke-width="5"/>')
    body += f'<g transform="translate(74 78) scale(0.22)">{cloche_inner()}</g>'
    body += ('<path d="M206,170 L206,112 M190,130 L206,110 L222,130" fill="none" '
             f'stroke="#ff6a5a" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>')
    body += placed("guni", 98, 154, 0.5)
    body += key_cap(236, 124, "Z")
    body += text(170, 238, "ふたが あいたら Zで ぱくっ！", 18)
    body += text(170, 262, "Press Z while the cloche is up", 13, weight=0.6)
    # Step 2: the piece flies to Uniko.
    body += (f'<rect x="326" y="80" width="290" height="196" rx="24" fill="#fff" '
             f'stroke="{INK}" stroke-width="5"/>')
    body += ('<path d="M560,186 C520,110 420,110 380,176" fill="none" stroke="#ffb62e" '
             'stroke-width="6" stroke-dasharray="12 10" stroke-linecap="round"/>')
    body += placed("uni", 520, 154, 0.5)
    body += f'<g transform="translate(338 92) scale(0.26)">{head(POSES["uniko_4r"][0])}</g>'
    body += text(471, 238, "おすしが とんで くるよ", 18)
    body += text(471, 262, "The piece flies to Uniko", 13, weight=0.6)
    # The trap of a round's first seconds: the cloche is up over an empty
    # plate, and a bite there is judged a wrong piece.
    body += (f'<rect x="24" y="286" width="592" height="50" rx="25" fill="#fff1c4" '
             f'stroke="#e08a00" stroke-width="5"/>')
    body += (f'<circle cx="56" cy="311" r="16" fill="#ffb62e" stroke="{INK}" stroke-width="4"/>'
             + text(56, 319, "!", 24, weight=1.5))
    body += text(336, 309, "さいしょの おすしが でるまで まってね", 18)
    body += text(336, 328, "Wait for the first piece before you bite", 13, weight=0.6)
    # The modes.
    body += (f'<rect x="24" y="346" width="592" height="58" rx="22" fill="#fff" '
             f'stroke="{INK}" stroke-width="5"/>')
    modes = [("ゆっくり 10貫", "Slow: 10"), ("はやい 30貫", "Quick: 30"),
             ("ながい 200貫", "Long: 200")]
    for i, (jp, en) in enumerate(modes):
        x = 124 + i * 196
        body += text(x, 372, jp, 20)
        body += text(x, 394, en, 13, weight=0.6)
    # The keys the window reads and the gamepad, two by two; going on.
    keys = [(24, 414, "Esc", "おわり", "Quit"), (240, 414, "M", "おと オン・オフ", "Sound on, off"),
            (24, 446, "F11", "ぜんがめん", "Full screen, or Alt+Enter"),
            (240, 446, None, "ゲームパッドも OK", "A gamepad plays too")]
    for x, y, label, jp, en in keys:
        if label:
            w = 16 + 10 * len(label)
            body += small_key(x, y + 1, label, w, 24)
        else:
            w = 50
            body += gamepad(x + 2, y + 1)
        body += text(x + w + 8, y + 13, jp, 14, anchor="start", weight=0.8)
        body += text(x + w + 8, y + 27, en, 11, anchor="start", weight=0.4)
    body += (f'<rect x="460" y="416" width="156" height="56" rx="28" fill="#ff8fb4" '
             f'stroke="{INK}" stroke-width="5"/>')
    body += text(538, 442, "Zで つぎへ", 22, fill="#fff", outline=INK, outline_width=7)
    body += text(538, 462, "Press Z to go on", 11, weight=0.6)
    return svg(640, 480, body)


def cloche_inner():
    """The cloche's drawing without its own <svg> wrapper."""
    s = cloche_svg()
    return s[s.index("</defs>") + 7:s.rindex("</svg>")]


def mode_svg():
    """Four bands of 120 rows: slow, quick, long quick, quit. The labels are
    dark and heavy so they read under the menu's translucent white marker."""
    bands = [
        ("#ffd6e4", "#ff8fb4", "ゆっくりモード", "Slow mode", "10貫", "10 pieces"),
        ("#fff0bf", "#ffc23a", "はやいモード", "Quick mode", "30貫", "30 pieces"),
        ("#d9f3d0", "#7fd35c", "ながいモード", "Long quick mode", "200貫", "200 pieces"),
        ("#dde8f7", "#9fb6e0", "おわる", "Quit", "", ""),
    ]
    body = ""
    for i, (bg, accent, jp, en, target, target_en) in enumerate(bands):
        y = i * 120
        body += f'<rect x="0" y="{y}" width="640" height="120" fill="{bg}"/>'
        body += (f'<rect x="0" y="{y}" width="640" height="120" fill="none" '
                 f'stroke="{INK}" stroke-width="4"/>')
        body += (f'<circle cx="70" cy="{y + 60}" r="38" fill="{accent}" stroke="{INK}" '
                 f'stroke-width="5"/>')
        if i < 3:
            body += placed(["uni", "guni", "guni"][i], 42, y + 30, 0.45)
        else:
            body += (f'<path d="M56,{y + 46} L84,{y + 74} M84,{y + 46} L56,{y + 74}" '
                     f'stroke="{INK}" stroke-width="8" stroke-linecap="round"/>')
        body += text(132, y + 64, jp, 40, anchor="start", weight=2.5)
        body += text(134, y + 96, en, 20, anchor="start", weight=1.0)
        if target:
            body += (f'<rect x="440" y="{y + 22}" width="170" height="76" rx="38" fill="#fff" '
                     f'stroke="{INK}" stroke-width="5"/>')
            body += text(525, y + 64, target, 36, weight=2.5)
            body += text(525, y + 88, target_en, 14, weight=0.6)
    body += text(628, 470, "↑↓ えらぶ　Z きめる", 14, anchor="end", weight=0.6)
    return svg(640, 480, body)


def game_over_svg():
    """The game writes the score at (180, 80) in 80-pixel dark-blue digits,
    one to three of them: that place stays light, in a frame, with the counter
    word after the widest number."""
    body = paper("#eef1fb", "#dfe4f5")
    body += text(320, 46, "きょうの きろく", 28, outline="#fff", outline_width=8)
    body += text(320, 66, "You ate", 15, weight=0.6)
    body += (f'<rect x="150" y="74" width="290" height="102" rx="28" fill="#ffffff" '
             f'stroke="{INK}" stroke-width="6"/>')
    body += text(368, 156, "貫", 64, anchor="start", weight=1.5)
    # Uniko, let down, and the piece that did it.
    body += f'<g transform="translate(60 180) scale(0.56)">{head(POSES["uniko_6x"][0])}</g>'
    body += text(450, 262, "ざんねん！", 48, fill="#5a6fd0", outline="#fff", outline_width=10)
    body += text(450, 292, "Game over", 20, weight=1.0)
    body += placed("gikura", 376, 304, 0.6)
    body += placed("gnegi", 450, 304, 0.6)
    body += text(560, 360, "…", 30)
    return svg(640, 480, body)


def game_over_next_svg():
    """Laid over the game-over picture: only the prompt, the rest clear."""
    body = (f'<rect x="150" y="396" width="340" height="74" rx="37" fill="#ff8fb4" '
            f'stroke="{INK}" stroke-width="6"/>')
    body += text(320, 432, "Zで メニューへ", 30, fill="#fff", outline=INK, outline_width=7)
    body += text(320, 458, "Press Z for the menu", 15, weight=0.6)
    body += twinkle(152, 400, 16, sw=3) + twinkle(490, 464, 12, sw=3)
    return svg(640, 480, body)


def confetti(seed, count):
    out = ""
    colours = ["#ff8fb4", "#ffd23a", "#8fe0ff", "#b8f070", "#c8a0ff", "#ff9f6a"]
    x = seed
    for i in range(count):
        x = (x * 1103515245 + 12345) % 2147483648  # a fixed sequence
        px, py = x % 640, (x // 640) % 480
        rot = (x // 7) % 180
        c = colours[i % len(colours)]
        out += (f'<rect x="{px}" y="{py}" width="14" height="8" rx="2" fill="{c}" '
                f'transform="rotate({rot} {px} {py})"/>')
    return out


def clear_svg():
    body = paper("#fff4d6", "#ffe6a8")
    body += confetti(7, 70)
    for i in range(12):
        a = math.radians(i * 30)
        body += (f'<path d="M320,250 L{320 + 460 * math.cos(a):.0f},{250 + 460 * math.sin(a):.0f} '
                 f'L{320 + 460 * math.cos(a + 0.22):.0f},{250 + 460 * math.sin(a + 0.22):.0f} Z" '
                 f'fill="#ffe08a" opacity="0.5"/>')
    body += text(320, 92, "クリア！", 76, fill="#ff6f9a", outline="#fff", outline_width=14)
    body += text(320, 124, "Clear! All pieces eaten", 20, weight=1.0)
    body += f'<g transform="translate(222 136) scale(0.52)">{head(POSES["uniko_7o"][0])}</g>'
    body += placed("uni", 90, 250, 0.8) + placed("guni", 448, 250, 0.8)
    body += twinkle(120, 200, 20) + twinkle(520, 200, 24) + twinkle(460, 150, 12)
    body += text(320, 396, "ごちそうさまでした！", 32, outline="#fff", outline_width=8)
    body += ribbon(190, 408, 260, 52, "#ff8fb4", "Zで メニューへ", "", jp_size=26)
    body += text(320, 474, "Press Z for the menu", 13, weight=0.6)
    return svg(640, 480, body)


def bomb_svg():
    body = (f'<g stroke="{INK}" stroke-width="5" stroke-linejoin="round">'
            f'<path d="M84,40 C92,24 104,20 112,12" fill="none" stroke-width="5"/>'
            f'<rect x="70" y="36" width="26" height="18" rx="4" fill="#8a8fa6" '
            f'transform="rotate(40 83 45)"/>'
            f'<circle cx="60" cy="76" r="40" fill="#4e5470"/></g>'
            f'<circle cx="46" cy="62" r="10" fill="#8a92b8"/>'
            + twinkle(114, 12, 12, fill="#ffd23a", sw=3))
    return svg(128, 128, body)


def sad_svg():
    """A grey puff with a little raincloud face."""
    body = (f'<g stroke="{INK}" stroke-width="6" stroke-linejoin="round">'
            f'<path d="M60,170 C30,170 28,120 62,116 C60,76 110,62 128,92 C140,56 200,60 202,104 '
            f'C236,102 240,156 208,164 C200,190 160,196 140,178 C120,196 76,194 60,170 Z" '
            f'fill="#d7dde8"/></g>'
            f'<path d="M102,130 q10,8 20,0 M148,130 q10,8 20,0" fill="none" stroke="{INK}" '
            f'stroke-width="6" stroke-linecap="round"/>'
            f'<path d="M124,160 q11,-8 22,0" fill="none" stroke="{INK}" stroke-width="5" '
            f'stroke-linecap="round"/>'
            f'<path d="M96,210 l-6,16 M136,214 l-6,16 M176,210 l-6,16" stroke="#7fb8f0" '
            f'stroke-width="6" stroke-linecap="round"/>')
    return svg(256, 256, body)


def title_svg():
    body = paper("#fff0f5", "#ffdbe7")
    body += text(320, 120, "うにばいと", 84, fill="#ff6f9a", outline="#fff", outline_width=16)
    body += text(320, 160, "unibite", 30, weight=1.5)
    body += f'<g transform="translate(150 176) scale(0.6)">{head(POSES["uniko_4r"][0])}</g>'
    body += placed("uni", 380, 250, 1.0)
    body += twinkle(520, 220, 22) + twinkle(360, 230, 12)
    body += text(320, 450, "ふたが あいたら Zで ぱくっ！", 24)
    return svg(640, 480, body)


def icon_svg():
    """16 x 16: a sea urchin with a golden heart of roe, drawn on a 64 grid."""
    spines = ""
    for i in range(12):
        a = math.radians(i * 30 + 15)
        spines += (f"M{32 + 16 * math.cos(a):.1f},{32 + 16 * math.sin(a):.1f} "
                   f"L{32 + 30 * math.cos(a):.1f},{32 + 30 * math.sin(a):.1f} ")
    body = (f'<path d="{spines}" stroke="#4a2a6a" stroke-width="7" stroke-linecap="round"/>'
            f'<circle cx="32" cy="32" r="21" fill="#6a3a9a" stroke="#3a1a4a" stroke-width="4"/>'
            f'<circle cx="32" cy="34" r="11" fill="#ffb62e"/>'
            f'<circle cx="29" cy="30" r="4" fill="#fff0a0"/>')
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" '
            f'viewBox="0 0 64 64">{body}</svg>\n')


# The drawing of each picture, by the name the table (pictures.tsv) gives it.
DRAWINGS = {
    "cloche": cloche_svg,
    "effect_kira": sparkle_svg,
    "uni_chart": chart_svg,
    "rule_explain": rules_svg,
    "mode": mode_svg,
    "game_over": game_over_svg,
    "game_over_next": game_over_next_svg,
    "clear": clear_svg,
    "bomb": bomb_svg,
    "effect_sad": sad_svg,
    "title": title_svg,
}
DRAWINGS.update({name: functools.partial(pose_svg, name) for name in POSES})
DRAWINGS.update({name: functools.partial(item_svg, name) for name in ITEMS})

# Drawn beside the table's pictures: the window icon, which the build renders
# on its own.
OTHERS = {"icon": icon_svg}


def draw_all():
    """Every SVG by file stem: the table's pictures, each at the size the
    table gives it, and the others. Exits with one line naming what is out
    of step."""
    try:
        table = read_pictures()
    except ValueError as e:
        sys.exit("draw.py: %s" % e)
    names = [p.name for p in table]
    undrawn = [name for name in names if name not in DRAWINGS]
    if undrawn:
        sys.exit("draw.py: r/pictures.tsv names %s, which draw.py has no drawing for"
                 % ", ".join(undrawn))
    unlisted = [name for name in DRAWINGS if name not in names]
    if unlisted:
        sys.exit("draw.py: draw.py has drawings for %s, which r/pictures.tsv does not list"
                 % ", ".join(unlisted))
    pictures = {}
    for p in table:
        content = DRAWINGS[p.name]()
        size = re.match(r'<svg [^>]*width="(\d+)" height="(\d+)"', content)
        if not size or (int(size[1]), int(size[2])) != (p.width, p.height):
            sys.exit("draw.py: the drawing of %s is not %d x %d as r/pictures.tsv says"
                     % (p.name, p.width, p.height))
        pictures[p.name] = content
    for name, draw in OTHERS.items():
        pictures[name] = draw()
    return pictures


def main():
    parser = argparse.ArgumentParser(description="Writes the game's artwork as SVG files.")
    parser.add_argument("folder", nargs="?", default=HERE,
                        help="where to write them (default: beside this script)")
    folder = parser.parse_args().folder
    pictures = draw_all()
    os.makedirs(folder, exist_ok=True)
    for name, content in pictures.items():
        with open(os.path.join(folder, name + ".svg"), "w", encoding="utf-8") as f:
            f.write("<!-- SPDX-License-Identifier: CC-BY-4.0 -->\n"
                    f"<!-- unibite artwork: {name}. Written by draw.py. -->\n" + content)


if __name__ == "__main__":
    main()
