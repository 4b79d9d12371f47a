# SPDX-License-Identifier: MIT
"""Real recordings of rounds for the score board's tests, made with the
replay tool: the opening passed, a mode chosen, bites on the items the seed
serves, the round played to the game-over or the clear screen, Escape.

    make_round(replay, folder, mode, seed, goods, clear=False)

runs the replay tool once without bites to learn which item each cycle
serves, then records a round that bites the first `goods` good items and
then the next wrong one (or, with `clear`, every good item until the round
is cleared). It returns the recording's path and what its replay says of
the round (mode, score, the frame its result screen starts), read from the
state trace here, apart from the board's own reading.
"""
import csv
import os
import subprocess

MODES = ["slow", "quick", "long"]
CYCLE = {"slow": 180, "quick": 90, "long": 90}
ROW = {"slow": 0, "quick": 1, "long": 2}
PLAY = {2: "slow", 3: "quick", 4: "long"}
GOOD = {11, 12}
GAME_OVER, CLEAR = 5, 6


def opening(mode):
    """The key lines through the opening into `mode`, and the round's first
    step."""
    keys = [(29, "z", "down"), (30, "z", "up"), (89, "z", "down"), (90, "z", "up")]
    frame = 120
    for _ in range(ROW[mode]):
        keys += [(frame, "down", "down"), (frame + 1, "down", "up")]
        frame += 2
    keys += [(frame, "z", "down"), (frame + 1, "z", "up")]
    return keys, frame + 1


def script(keys):
    return "".join("%d %s %s\n" % k for k in sorted(keys, key=lambda k: k[0]))


def trace(path):
    with open(path, newline="") as f:
        return [{k: int(v) for k, v in row.items()} for row in csv.DictReader(f)]


def last_round(rows):
    """(mode, score, end step) of the last round the trace finishes."""
    found, mode, score, playing = None, None, 0, False
    for row in rows:
        if row["scene"] in PLAY:
            if not playing:
                mode = PLAY[row["scene"]]
            playing, score = True, row["score"]
        elif playing:
            playing = False
            if row["scene"] in (GAME_OVER, CLEAR):
                found = (mode, score, row["step"])
    return found


def run(replay, folder, args):
    subprocess.run([replay] + args, cwd=folder, check=True, capture_output=True, timeout=120)


def make_round(replay, folder, mode, seed, goods, clear=False, cycles=None):
    os.makedirs(folder, exist_ok=True)
    tag = "%s-%d-%d%s" % (mode, seed, goods, "-clear" if clear else "")
    keys, start = opening(mode)
    cycle = CYCLE[mode]
    cycles = cycles or (260 if clear and mode == "long" else 80)
    with open(os.path.join(folder, tag + ".keys"), "w") as f:
        f.write(script(keys))
    run(replay, folder, ["--keys", tag + ".keys", "--seed", str(seed), "--frames",
                         str(start + cycle * (cycles + 1) + 1), "--state", tag + ".served.csv"])
    rows = trace(os.path.join(folder, tag + ".served.csv"))
    kinds = [rows[start + k * cycle - 1]["itemKind"] for k in range(1, cycles + 1)]

    bites, eaten = [], 0
    for k, kind in enumerate(kinds, 1):
        if kind in GOOD and (clear or eaten < goods):
            bites.append(k)
            eaten += 1
        elif kind not in GOOD and not clear and eaten >= goods:
            bites.append(k)
            break
    for k in bites:
        keys += [(start + k * cycle + 1, "z", "down"), (start + k * cycle + 4, "z", "up")]
    # Played once to find where the round ends, then recorded with Escape
    # on its result screen.
    with open(os.path.join(folder, tag + ".keys"), "w") as f:
        f.write(script(keys))
    run(replay, folder, ["--keys", tag + ".keys", "--seed", str(seed), "--frames",
                         str(start + cycle * (cycles + 2)), "--state", tag + ".played.csv"])
    played = last_round(trace(os.path.join(folder, tag + ".played.csv")))
    if played is None:
        raise RuntimeError("seed %d: no round ended in %d cycles" % (seed, cycles))
    end = played[2]
    keys = [k for k in keys if k[0] < end] + [(end + 150, "escape", "down")]
    with open(os.path.join(folder, tag + ".keys"), "w") as f:
        f.write(script(keys))
    run(replay, folder, ["--keys", tag + ".keys", "--seed", str(seed), "--frames",
                         str(end + 1000), "--state", tag + ".csv", "--record", tag + ".rec"])
    mode_played, score, end = last_round(trace(os.path.join(folder, tag + ".csv")))
    return os.path.join(folder, tag + ".rec"), {"mode": mode_played, "score": score, "end": end}


def make_many(replay, folder, count, first_seed, mode="quick", workers=6):
    """`count` recordings of different rounds (seeds first_seed, ...), made
    `workers` at a time: [(path, expected), ...] in seed order."""
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(workers) as pool:
        return list(pool.map(lambda seed: make_round(replay, folder, mode, seed, seed % 4),
                             range(first_seed, first_seed + count)))
