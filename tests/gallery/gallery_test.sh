#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs tools/gallery.sh on a build, twice:
# - with a replay tool that refuses one of the runs half-way through the
#   shots: the script must fail and leave the output folder exactly as it was,
#   with no half-made folder beside it;
# - as it is, into a folder holding an old picture: every shot of the gallery
#   must be there as a PNG, and nothing else.
# Usage: gallery_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gallery="$source_dir/tools/gallery.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The shots docs/gallery.md shows.
expected=$(grep -o 'gallery/[a-z0-9_]*\.png' "$source_dir/docs/gallery.md" | sort -u |
  sed 's|^gallery/||')
[ -n "$expected" ] || fail "docs/gallery.md names no shot"

# The old folder: one picture, which must survive the failed run untouched.
mkdir -p "$work/docs/gallery"
printf 'an old picture\n' >"$work/docs/gallery/old.png"
before=$(cd "$work/docs" && find . -mindepth 1 -exec ls -ld --time-style=+%s.%N {} + | sort)

# A build whose replay tool refuses the run with seed 2, the third of the
# cloche's four, after the opening, menu and bite shots have been taken.
broken="$work/broken"
mkdir -p "$broken"
ln -s "$build/r" "$broken/r"
ln -s "$build/unibite" "$broken/unibite"
cat >"$broken/unibite-replay" <<SH
#!/bin/sh
case " \$* " in *" --seed 2 "*) echo "unibite-replay: refused on purpose" >&2; exit 2 ;; esac
exec "$build/unibite-replay" "\$@"
SH
chmod +x "$broken/unibite-replay"
if "$gallery" --build "$broken" "$work/docs/gallery" >"$work/broken.log" 2>&1; then
  fail "tools/gallery.sh succeeded although a replay failed"
fi
after=$(cd "$work/docs" && find . -mindepth 1 -exec ls -ld --time-style=+%s.%N {} + | sort)
[ "$before" = "$after" ] ||
  { diff <(echo "$before") <(echo "$after") >&2; fail "the failed run changed the output folder or its parent"; }
echo "ok: a failed run leaves the folder as it was"

# The real run.
"$gallery" --build "$build" "$work/docs/gallery" >"$work/run.log" 2>&1 ||
  { cat "$work/run.log" >&2; fail "tools/gallery.sh failed"; }
got=$(cd "$work/docs/gallery" && ls | sort)
[ "$got" = "$expected" ] ||
  { diff <(echo "$expected") <(echo "$got") >&2; fail "the folder does not hold exactly the gallery's shots"; }
for png in "$work"/docs/gallery/*.png; do
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$(basename "$png") is not a PNG"
done
leftover=$(find "$work/docs" -mindepth 1 -maxdepth 1 ! -name gallery)
[ -z "$leftover" ] || fail "left beside the folder: $leftover"
echo "ok: $(wc -l <<<"$expected") shots taken into a new folder"
