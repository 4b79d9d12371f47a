#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lays out the browser's site from its files, for tools/web.sh.

    web_site.py FILES SITE

FILES is a folder holding every file of the site as the page sees it
(index.html, main.js, unibite.wasm, r/uni.png, ...). The build is named by
the hash of all of them (their paths and contents): every file but the page
(index.html), the service worker (sw.js) and the manifest
(unibite.webmanifest) goes into SITE/<hash>/, and in those three the
placeholder @BUILD@ becomes the hash and, in sw.js, @FILES@ the list of the
site's files (the templates name them nowhere else). Two
builds thus never share a file's name, so that neither a browser's cache nor
the service worker can mix an old build's files with a new one's.

SITE is replaced whole, only once the new one is complete.
"""
import hashlib
import json
import pathlib
import shutil
import sys

# The files that stay at the site's root, written with the build's name.
ROOT = ("index.html", "sw.js", "unibite.webmanifest")
HASH_DIGITS = 12


def main(argv):
    if len(argv) != 3:
        print("usage: web_site.py FILES SITE", file=sys.stderr)
        return 2
    files, site = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    paths = sorted(p.relative_to(files).as_posix() for p in files.rglob("*") if p.is_file())
    missing = [name for name in ROOT if name not in paths]
    if missing:
        print(f"web_site: {files} has no {', '.join(missing)}", file=sys.stderr)
        return 1
    digest = hashlib.sha256()
    for path in paths:
        data = (files / path).read_bytes()
        digest.update(f"{path}\0{len(data)}\0".encode())
        digest.update(data)
    build = digest.hexdigest()[:HASH_DIGITS]

    in_build = [p for p in paths if p not in ROOT]
    listed = ["./", "index.html", "unibite.webmanifest"] + [f"{build}/{p}" for p in in_build]
    new = site.with_name(site.name + ".new")
    shutil.rmtree(new, ignore_errors=True)
    for path in in_build:
        target = new / build / path
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(files / path, target)
    for name in ROOT:
        text = (files / name).read_text(encoding="utf-8")
        text = text.replace("@BUILD@", build).replace("@FILES@", json.dumps(listed, indent=2))
        (new / name).write_text(text, encoding="utf-8")
    shutil.rmtree(site, ignore_errors=True)
    new.rename(site)
    print(build)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
