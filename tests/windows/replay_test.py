#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""unibite-replay.exe under Wine against the Linux unibite-replay: the same
key scripts with the same seed must give byte-identical state traces, sound
traces and PNG shots.

usage: replay_test.py ROOT NATIVE_BUILD WORK PICTURE_DUMP CORPUS

Played: a planned round in each mode (the slow one cleared, the quick ones
lost), from the opening through the menu and the result screen to Escape,
with a shot every 20 frames; two runs of 20,000 frames of random keys with
a shot every 1,000; and a recording made by each tool, verified by the
other. Then the pictures: each of the game's pictures and each image of the
bad-input corpus (CORPUS) decoded by WIC (unibite-picture-dump.exe) must
give the bytes libpng gives (PICTURE_DUMP), or be refused as it is.
Skipped (status 77) without Wine or a Windows build. On a difference
the first differing row, byte or pixel is named and both files are kept in
WORK.
"""

import os
import shutil
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine as w  # noqa: E402

ROUNDS = [("slow_clear", 2, 10), ("quick_game_over", 3, 3), ("long_game_over", 4, 2)]
RANDOM_RUNS = [(11, 20000), (12, 20000)]
# The corpus's images on which the two readers may part, and why that is
# sound: neither is a picture of the game's.
KNOWN = {
    # The file ends inside the last image chunk's check sum: libpng has all
    # the pixels by then and takes them, WIC refuses the damaged file.
    "truncated-idat-crc": "refused by WIC, taken by libpng",
    # Palette indices past the palette's end have no colour in PNG; each
    # reader paints them its own way.
    "palette-index-out-of-range": "another colour for indices past the palette",
}


def png_pixels(path):
    """Width, height and RGBA bytes of an 8-bit RGBA PNG (the replay's)."""
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    raw, stride, out, above = zlib.decompress(idat), width * 4, bytearray(), bytearray(width * 4)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b, c = above[i], above[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        above = row
    return width, height, bytes(out)


def same_files(linux, windows, what):
    """None when the two files hold the same bytes, else what differs."""
    a, b = open(linux, "rb").read(), open(windows, "rb").read()
    if a == b:
        return None
    if linux.endswith(".png"):
        (wa, ha, pa), (wb, hb, pb) = png_pixels(linux), png_pixels(windows)
        if (wa, ha) != (wb, hb):
            return "%s: %d x %d on Linux, %d x %d on Windows" % (what, wa, ha, wb, hb)
        for i in range(0, len(pa), 4):
            if pa[i:i + 4] != pb[i:i + 4]:
                return "%s: first differing pixel (%d, %d): RGBA %s on Linux, %s on Windows (%s, %s)" % (
                    what, i // 4 % wa, i // 4 // wa, tuple(pa[i:i + 4]), tuple(pb[i:i + 4]), linux, windows)
        return "%s: the same pixels in other bytes (%s, %s)" % (what, linux, windows)
    la, lb = a.decode(errors="replace").splitlines(), b.decode(errors="replace").splitlines()
    for n, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return "%s: line %d differs:\n  Linux   %s\n  Windows %s" % (what, n + 1, x, y)
    return "%s: %d lines on Linux, %d on Windows (%s, %s)" % (what, len(la), len(lb), linux, windows)


def run_both(name, args, shots, ctx):
    """Runs both tools with `args` plus a state and a sound trace and the
    shots; returns the differences found."""
    linux_tool, exe, work, wine, prefix = ctx
    problems = []
    outputs = {}
    for side in ("linux", "windows"):
        folder = os.path.join(work, name, side)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        rel = os.path.relpath(folder, work)
        full = list(args) + ["--state", rel + "/state.csv", "--sounds", rel + "/sounds.txt"]
        for n in shots:
            full += ["--shot", "%d:%s/%d.png" % (n, rel, n)]
        result = (w.replay(linux_tool, work, full) if side == "linux"
                  else w.replay(exe, work, full, wine=wine, prefix=prefix))
        if result.returncode != 0:
            problems.append("%s on %s: status %d: %s" % (name, side, result.returncode, result.stderr.strip()))
        outputs[side] = folder
    if problems:
        return problems
    for file in ["state.csv", "sounds.txt"] + ["%d.png" % n for n in shots]:
        linux, windows = (os.path.join(outputs[s], file) for s in ("linux", "windows"))
        if not os.path.exists(windows):
            problems.append("%s: the Windows tool wrote no %s" % (name, file))
            continue
        problem = same_files(linux, windows, "%s %s" % (name, file))
        if problem:
            problems.append(problem)
    return problems


def compare_pictures(native, corpus, dump, build, work, wine, prefix):
    """The game's pictures and the corpus's images through both readers."""
    files = sorted(os.path.join(native, "r", n) for n in os.listdir(os.path.join(native, "r"))
                   if n.endswith(".png"))
    expect = {f: "exact" for f in files}
    with open(os.path.join(corpus, "manifest.tsv")) as manifest:
        for line in manifest:
            name, replaced, what = line.rstrip("\n").split("\t")[:3]
            if replaced == "r/uni.png":
                path = os.path.join(corpus, "work", name, "r", "uni.png")
                files.append(path)
                expect[path] = what
    outputs = {}
    for side in ("linux", "windows"):
        out = os.path.join(work, "pictures", side)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        # Relative names, which both systems read the same way.
        rel = [os.path.relpath(f, work) for f in files]
        result = (w.replay(dump, work, [out] + rel) if side == "linux"
                  else w.replay(os.path.join(build, "unibite-picture-dump.exe"), work,
                                [os.path.relpath(out, work)] + rel, wine=wine, prefix=prefix))
        if result.returncode != 0:
            return ["the picture dump failed on %s: %s" % (side, result.stderr.strip())]
        outputs[side] = (out, dict(line.split(" ", 1) for line in result.stdout.splitlines()))
    problems, same, refused, known = [], 0, 0, []
    for n, path in enumerate(files):
        said = {side: outputs[side][1].get(str(n), "").strip() for side in outputs}
        name = os.path.relpath(path, work)
        case = os.path.basename(os.path.dirname(os.path.dirname(path)))
        if case in KNOWN and path.startswith(corpus):
            known.append("%s (%s)" % (case, KNOWN[case]))
            continue
        if said["linux"] == "ok" and said["windows"] == "ok":
            a, b = (open(os.path.join(outputs[s][0], "%d.argb" % n), "rb").read() for s in ("linux", "windows"))
            if a != b:
                first = next(i for i in range(min(len(a), len(b))) if a[i] != b[i]) if a[:8] == b[:8] else 0
                problems.append("%s: WIC decodes other pixels than libpng (first at byte %d)" % (name, first))
            else:
                same += 1
        elif said["linux"].startswith("refused") and said["windows"].startswith("refused"):
            refused += 1
        else:
            problems.append("%s (%s): libpng: %s; WIC: %s" % (name, expect[path], said["linux"], said["windows"]))
    print("windows: pictures: %d decoded to the same bytes, %d refused by both, %d differ; "
          "not compared: %s" % (same, refused, len(problems), ", ".join(known)))
    return problems


def check_zip(build, work, linux_tool, wine, prefix):
    """The zip unpacked into an empty folder runs from there: its replay
    tool, started from another empty folder, finds the game's files beside
    itself and draws the Linux tool's frame."""
    unpacked = os.path.join(work, "unpacked")
    shutil.rmtree(unpacked, ignore_errors=True)
    os.makedirs(os.path.join(unpacked, "elsewhere"))
    with zipfile.ZipFile(os.path.join(build, "unibite-windows.zip")) as z:
        z.extractall(unpacked)
    exe = os.path.join(unpacked, "unibite", "unibite-replay.exe")
    args = ["--frames", "400", "--seed", "3", "--shot", "400:frame.png"]
    ran = w.replay(exe, os.path.join(unpacked, "elsewhere"), args, wine=wine, prefix=prefix)
    want = w.replay(linux_tool, work, args[:-1] + ["400:unpacked/frame.png"])
    got = os.path.join(unpacked, "elsewhere", "frame.png")
    if ran.returncode != 0 or want.returncode != 0 or not os.path.exists(got):
        return ["the unpacked zip's replay tool did not run: " + ran.stderr.strip()]
    problem = same_files(os.path.join(unpacked, "frame.png"), got, "the unpacked zip's frame 400")
    if problem:
        return [problem]
    print("windows: the zip (%d KiB) unpacked into an empty folder runs from there" % (
        os.path.getsize(os.path.join(build, "unibite-windows.zip")) // 1024))
    return []


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: replay_test.py ROOT NATIVE_BUILD WORK PICTURE_DUMP CORPUS")
    root, native, work, dump, corpus = (os.path.abspath(a) for a in sys.argv[1:])
    build = w.windows_build(root)
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, "prefix")
    wine = w.find_wine(prefix)
    exe = os.path.join(build, "unibite-replay.exe")
    linux_tool = os.path.join(native, "unibite-replay")
    # One folder of the game's files for both tools.
    shutil.rmtree(os.path.join(work, "r"), ignore_errors=True)
    os.makedirs(os.path.join(work, "r"))
    for name in os.listdir(os.path.join(native, "r")):
        if name.endswith((".png", ".wav")):
            shutil.copy(os.path.join(native, "r", name), os.path.join(work, "r", name))
    ctx = (linux_tool, exe, work, wine, prefix)

    problems = []
    planner = w.Planner(linux_tool, work)
    for name, mode, good in ROUNDS:
        events, frames = planner.plan(mode, good)
        keys = os.path.join(work, name + ".keys")
        with open(keys, "w") as f:
            f.write(w.script(events))
        # Every 20th frame up to the one whose Escape ends the run, that one
        # once (the tools refuse two shots into one file).
        end = max(f for f, key, down in events if key == "escape" and down)
        shots = sorted(set(range(1, end + 1, 20)) | {end})
        found = run_both(name, ["--keys", name + ".keys", "--frames", str(frames), "--seed", str(w.SEED)],
                         shots, ctx)
        problems += found
        print("windows: %s: %d frames, %d shots: %s" % (name, frames, len(shots), "differs" if found else "same"))
    for seed, frames in RANDOM_RUNS:
        name = "random_%d" % seed
        shots = list(range(1000, frames + 1, 1000))
        found = run_both(name, ["--random-keys", str(seed), "--seed", str(seed), "--frames", str(frames)], shots, ctx)
        problems += found
        print("windows: %s: %d frames, %d shots: %s" % (name, frames, len(shots), "differs" if found else "same"))

    # A recording made by either tool verifies with the other.
    for maker, checker in (("windows", "linux"), ("linux", "windows")):
        rec = "made_on_%s.rec" % maker
        args = ["--keys", "quick_game_over.keys", "--frames", "1000", "--seed", "99", "--record", rec]
        made = (w.replay(linux_tool, work, args) if maker == "linux"
                else w.replay(exe, work, args, wine=wine, prefix=prefix))
        check = ["--keys", rec, "--verify"]
        verified = (w.replay(linux_tool, work, check) if checker == "linux"
                    else w.replay(exe, work, check, wine=wine, prefix=prefix))
        if made.returncode != 0 or verified.returncode != 0 or "verified" not in verified.stdout:
            problems.append("a recording made on %s does not verify on %s: %s %s" % (
                maker, checker, made.stderr.strip(), verified.stderr.strip()))
        else:
            print("windows: a recording made on %s verifies on %s: %s" % (maker, checker, verified.stdout.strip()))

    problems += compare_pictures(native, corpus, dump, build, work, wine, prefix)
    problems += check_zip(build, work, linux_tool, wine, prefix)

    for p in problems:
        sys.stderr.write("windows: %s\n" % p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
