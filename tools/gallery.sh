#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the game and photographs every stage of play into docs/gallery/:
# the opening, the menu with its marker on each row, a bite from the press to
# the judgement and its sparkle, the cloche over each piece, the fades, the
# score with one, two and three digits, the game-over screen with a one- and
# a three-digit score, and the clear screen.
# The shots come from unibite-replay (headless, deterministic: fixed key
# scripts and seeds); a last one is taken of the real window under Xvfb.
# docs/gallery.md shows them.
#
#   tools/gallery.sh [--build DIR] [OUT]
#
# The shots are taken into a fresh folder beside OUT (default docs/gallery),
# which replaces OUT only once every shot is there: a failure leaves OUT as
# it was. With --build, the game and the replay tool of that build are used
# as they are, without setting up or building (the build's folder must hold
# the rendered pictures, r/). Takes a few minutes: the long round is played
# out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=
if [ "${1:-}" = --build ]; then
  [ $# -ge 2 ] || { echo "usage: tools/gallery.sh [--build DIR] [OUT]" >&2; exit 2; }
  build=$(realpath "$2")
  shift 2
fi
[ $# -le 1 ] || { echo "usage: tools/gallery.sh [--build DIR] [OUT]" >&2; exit 2; }
out=$(realpath -m "${1:-$root/docs/gallery}")
if [ -z "$build" ]; then
  "$root/tools/build.sh" >/dev/null
  build="$root/build"
fi
[ -x "$build/unibite-replay" ] && [ -x "$build/unibite" ] && [ -d "$build/r" ] ||
  { echo "gallery: $build has no unibite, unibite-replay and r/" >&2; exit 1; }
for tool in xvfb-run xauth xdotool openbox import; do
  command -v "$tool" >/dev/null ||
    { echo "gallery: the window shot needs $tool (tools/setup.sh test)" >&2; exit 1; }
done

# Every shot the gallery shows; the folder is replaced only when all are taken.
names=(opening_chart opening_rules opening_fades menu_row0 menu_row1 menu_row2 menu_row3
  bite bite_judgement bite_sparkle cloche overlay_game_over game_over_start game_over_score
  game_over_prompt overlay_clear clear long_round score_digits game_over_three_digits window_menu)

mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
# The new folder sits beside OUT, on the same file system, so that it can be
# renamed into place.
stage=$(mktemp -d "$(dirname "$out")/.gallery.XXXXXX")
trap 'rm -rf "$work" "$stage"' EXIT
trap 'exit 1' HUP INT TERM

# The replay tool reads the game's files from the build, as the game does.
replay() { (cd "$build" && ./unibite-replay "$@"); }

# Shots are frames with a partly transparent alpha channel after blending:
# keep the colours, drop the alpha, and store them small.
save() {  # save SHOT NAME
  convert "$1" -alpha off -strip -dither None -colors 256 -define png:compression-level=9 "PNG8:$stage/$2.png"
}
sheet() {  # sheet NAME COLUMNS SHOT... : a contact sheet of half-size frames
  local name=$1 cols=$2
  shift 2
  montage "$@" -alpha off -resize 50% -tile "${cols}x" -geometry +2+2 -background '#444' \
    -strip -dither None -colors 256 -define png:compression-level=9 "PNG8:$stage/$name.png"
}

# The quickest way through the opening (Z on frames 29 and 89: the menu shows
# from frame 120), then Down to the menu row, then Z on frame 130 (the round's
# first frame is 131).
start_keys() {  # start_keys ROW
  printf '29 z down\n31 z up\n89 z down\n91 z up\n'
  local f=120 i
  for ((i = 0; i < $1; i++)); do
    printf '%d down down\n%d down up\n' $((f + 2 * i)) $((f + 2 * i + 1))
  done
  printf '130 z down\n132 z up\n'
}
press() { printf '%d z down\n%d z up\n' "$1" $(($1 + 2)); }

# Column of a state trace by name.
col() { head -1 "$1" | tr ',' '\n' | grep -nx "$2" | cut -d: -f1; }
state_at() {  # state_at TRACE STEP FIELD
  awk -F, -v s="$2" -v c="$(col "$1" "$3")" '$1 == s { print $c }' "$1"
}

# --- opening and menu --------------------------------------------------------
start_keys 0 | grep -v '^13[02] ' >"$work/open.keys"
printf '135 down down\n136 down up\n145 down down\n146 down up\n155 down down\n156 down up\n' \
  >>"$work/open.keys"
replay --keys "$work/open.keys" --frames 165 \
  --shot 8:"$work/o8.png" --shot 20:"$work/o20.png" --shot 52:"$work/o52.png" \
  --shot 60:"$work/o60.png" --shot 85:"$work/o85.png" \
  --shot 125:"$work/m0.png" --shot 140:"$work/m1.png" --shot 150:"$work/m2.png" \
  --shot 160:"$work/m3.png"
save "$work/o20.png" opening_chart
save "$work/o85.png" opening_rules
sheet opening_fades 3 "$work/o8.png" "$work/o52.png" "$work/o60.png"
for row in 0 1 2 3; do save "$work/m$row.png" "menu_row$row"; done

# --- one bite in the slow mode -----------------------------------------------
# With seed 8 the first piece (served on frame 311) is a sea urchin; Z on
# frame 320 starts the bite, the judgement comes 36 frames later.
{ start_keys 0; press 320; } >"$work/bite.keys"
shots=(318 321 327 337 345 352 355 356 360 370 385 400)
args=()
for s in "${shots[@]}"; do args+=(--shot "$s:$work/b$s.png"); done
replay --keys "$work/bite.keys" --frames 410 --seed 8 "${args[@]}"
sheet bite 4 $(for s in "${shots[@]}"; do echo "$work/b$s.png"; done)
save "$work/b356.png" bite_judgement
save "$work/b370.png" bite_sparkle

# --- the cloche over each piece ----------------------------------------------
# The first piece is served on frame 311, shown until 450, covered from 451.
# Seeds 8, 4, 2 and 1 serve the sea urchin, the urchin roll, the salmon roe
# and the green onion. (Key scripts are always files: the replay tool reads
# regular files only.)
start_keys 0 >"$work/start0.keys"
raised=() lowered=()
for seed in 8 4 2 1; do
  replay --keys "$work/start0.keys" --frames 470 --seed "$seed" \
    --shot 400:"$work/r$seed.png" --shot 460:"$work/l$seed.png"
  raised+=("$work/r$seed.png")
  lowered+=("$work/l$seed.png")
done
sheet cloche 4 "${raised[@]}" "${lowered[@]}"

# --- planned rounds ----------------------------------------------------------
# The pieces a seed serves do not depend on the bites, so one run without a
# bite lists them; the planned run then bites only the pieces it wants.
# plan ROW CYCLE BITES END SEED FRAMES: bites BITES good pieces, then (END
# "wrong") one wrong piece; writes $work/plan.keys.
plan() {
  local row=$1 cycle=$2 good=$3 end=$4 seed=$5 frames=$6
  start_keys "$row" >"$work/start.keys"
  replay --keys "$work/start.keys" --frames "$frames" --seed "$seed" \
    --state "$work/served.csv"
  local fc kc sc
  fc=$(col "$work/served.csv" frame)
  kc=$(col "$work/served.csv" itemKind)
  sc=$(col "$work/served.csv" scene)
  cp "$work/start.keys" "$work/plan.keys"
  # A piece is served on the step whose round frame ends one past a multiple
  # of the cycle; bite 5 frames later, while the cloche is up.
  if ! awk -F, -v fc="$fc" -v kc="$kc" -v sc="$sc" -v cycle="$cycle" -v good="$good" \
    -v end="$end" '
    NR > 1 && $sc >= 2 && $sc <= 4 && $fc > 1 && $fc % cycle == 1 {
      isGood = ($kc == 11 || $kc == 12)
      if (eaten < good && isGood) { eaten++; print $1 + 5 }
      else if (eaten == good && end == "wrong" && !isGood) { print $1 + 5; done = 1; exit }
      if (eaten == good && end != "wrong") { done = 1; exit }
    }
    END { exit done ? 0 : 1 }' "$work/served.csv" >"$work/presses"; then
    echo "gallery: seed $seed serves too few pieces in $frames frames" >&2
    exit 1
  fi
  while read -r p; do press "$p"; done <"$work/presses" >>"$work/plan.keys"
}

# The first step of a trace on which FIELD is above 0.
first_step() {  # first_step TRACE FIELD
  awk -F, -v c="$(col "$1" "$2")" 'NR > 1 && $c > 0 { print $1; exit }' "$1"
}

# Checks that a planned run reached the scene it was planned for.
expect_scene() {  # expect_scene TRACE STEP SCENE
  local got
  got=$(state_at "$1" "$2" scene)
  if [ "$got" != "$3" ]; then
    echo "gallery: step $2 shows scene '$got', not $3: the plan went wrong" >&2
    exit 1
  fi
}

# A short round in the slow mode: two bites of sea urchin (in the slow mode a
# piece, flying on after its judgement, is judged once more: two each), then
# the salmon roe or the green onion ends it. The game-over fade runs 60
# frames from the wrong judgement; the score shows from the screen's 90th
# frame and the prompt from its 161st.
plan 0 180 2 wrong 8 6000
replay --keys "$work/plan.keys" --frames 6000 --seed 8 --state "$work/over.csv"
j=$(first_step "$work/over.csv" gameOverFade)
g=$((j + 60))
replay --keys "$work/plan.keys" --frames $((g + 175)) --seed 8 --state "$work/over.csv" \
  --shot $((j - 1)):"$work/w0.png" --shot "$j:$work/w1.png" --shot $((j + 30)):"$work/w30.png" \
  --shot $((j + 59)):"$work/w59.png" --shot $((g + 20)):"$work/g20.png" \
  --shot $((g + 100)):"$work/g100.png" --shot $((g + 170)):"$work/g170.png"
expect_scene "$work/over.csv" "$g" 5
sheet overlay_game_over 4 "$work/w0.png" "$work/w1.png" "$work/w30.png" "$work/w59.png"
save "$work/g20.png" game_over_start
save "$work/g100.png" game_over_score
save "$work/g170.png" game_over_prompt

# The slow mode played to its target of 10 (five bites): the clear fade (30
# frames) and the clear screen.
plan 0 180 5 none 8 12000
replay --keys "$work/plan.keys" --frames 12000 --seed 8 --state "$work/clear.csv"
j=$(first_step "$work/clear.csv" clearFade)
replay --keys "$work/plan.keys" --frames $((j + 45)) --seed 8 --state "$work/clear.csv" \
  --shot "$j:$work/c0.png" --shot $((j + 15)):"$work/c15.png" --shot $((j + 29)):"$work/c29.png" \
  --shot $((j + 40)):"$work/c40.png"
expect_scene "$work/clear.csv" $((j + 30)) 6
sheet overlay_clear 3 "$work/c0.png" "$work/c15.png" "$work/c29.png"
save "$work/c40.png" clear

# The long quick mode played to a three-digit score, then a wrong piece.
plan 2 90 104 wrong 5 26000
replay --keys "$work/plan.keys" --frames 26000 --seed 5 --state "$work/long.csv"
j=$(first_step "$work/long.csv" gameOverFade)
g=$((j + 60))
# The score with one, two and three digits, Uniko idle: the counter word
# keeps its place after one digit and moves right after more.
at_score() {  # at_score TRACE SCORE: the first step showing SCORE, Uniko idle
  awk -F, -v sc="$(col "$1" score)" -v bc="$(col "$1" bite)" -v want="$2" \
    'NR > 1 && $sc == want && $bc == 0 && prev == 0 { print $1; exit } NR > 1 { prev = $bc }' "$1"
}
d1=$(at_score "$work/long.csv" 8)
d2=$(at_score "$work/long.csv" 47)
[ -n "$d1" ] && [ -n "$d2" ] || { echo "gallery: the long round shows no score of 8 or 47" >&2; exit 1; }
replay --keys "$work/plan.keys" --frames $((g + 175)) --seed 5 --state "$work/long.csv" \
  --shot $((j - 40)):"$work/L0.png" --shot $((g + 170)):"$work/L1.png" \
  --shot "$d1:$work/D1.png" --shot "$d2:$work/D2.png"
expect_scene "$work/long.csv" "$g" 5
save "$work/L0.png" long_round
save "$work/L1.png" game_over_three_digits
sheet score_digits 3 "$work/D1.png" "$work/D2.png" "$work/L0.png"

# --- the real window ---------------------------------------------------------
# One shot of the program itself under Xvfb, on the menu, to show the window
# draws what the replay draws.
cat >"$work/window.sh" <<'EOF'
set -u
cd "$1"
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
./unibite 2>/dev/null &
game=$!
for _ in $(seq 50); do
  win=$(xdotool search --name . 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
sleep 1.5
# Each key is held for a few frames so the once-a-frame sample sees it.
tap() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep "$2"; }
tap z 2; tap z 2; tap Down 0.5
import -window "$win" "$2"
kill "$game" "$wm" 2>/dev/null
wait "$game" 2>/dev/null
exit 0
EOF
if ! xvfb-run -a -s "-screen 0 800x600x24" bash "$work/window.sh" "$build" "$work/window.png" ||
  [ ! -s "$work/window.png" ]; then
  echo "gallery: no shot of the window (under Xvfb)" >&2
  exit 1
fi
save "$work/window.png" window_menu

# --- into place --------------------------------------------------------------
for name in "${names[@]}"; do
  [ -s "$stage/$name.png" ] || { echo "gallery: the shot $name is missing" >&2; exit 1; }
done
taken=$(find "$stage" -name '*.png' | wc -l)
[ "$taken" -eq ${#names[@]} ] ||
  { echo "gallery: $taken shots, expected ${#names[@]}" >&2; exit 1; }
chmod 755 "$stage"
if [ -e "$out" ]; then
  old=$(mktemp -d "$(dirname "$out")/.gallery-old.XXXXXX")
  mv "$out" "$old/"
  mv "$stage" "$out"
  rm -rf "$old"
else
  mv "$stage" "$out"
fi
echo "gallery: ${#names[@]} pictures in $out"
