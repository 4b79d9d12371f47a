#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The score board against real recordings and hostile submissions, on one
store:

    board_test.py BUILD_DIR WORK_DIR sqlite|postgresql [--sanitized]

Every server listens on 127.0.0.1 only. Recordings are made with the
replay tool (rounds.py); the scores expected are read from its state trace
here, apart from the board's own reading. With --sanitized (a build with
AddressSanitizer) the replays run without an address-space limit, which
AddressSanitizer cannot live under.
"""
import json
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds  # noqa: E402
from board_support import Board, Postgres  # noqa: E402


class Context:
    def __init__(self, build, work, store, sanitized):
        self.build, self.work, self.store, self.sanitized = build, work, store, sanitized
        self.replay = os.path.join(build, "unibite-replay")
        self.made = os.path.join(work, "rounds")
        self.postgres = None
        self.boards = []
        self.databases = 0
        self.rounds = {}

    def round(self, mode, seed, goods, clear=False):
        key = (mode, seed, goods, clear)
        if key not in self.rounds:
            self.rounds[key] = rounds.make_round(self.replay, self.made, mode, seed, goods, clear)
        return self.rounds[key]

    def database(self):
        """A fresh database of the store under test."""
        self.databases += 1
        if self.store == "sqlite":
            return os.path.join(self.work, "board%d.sqlite" % self.databases)
        name = "board%d" % self.databases
        self.postgres.run("createdb", "-h", self.postgres.folder, "-U", "board", name)
        return self.postgres.uri.replace("///unibite?", "///%s?" % name)

    def board(self, *args, db=None):
        extra = ["--verify-memory", "0"] if self.sanitized else []
        board = Board(self.build, db or self.database(), "--rate", "0", *extra, *args)
        board.db = board.args[2]
        self.boards.append(board)
        return board

    def rows(self, board):
        """Every stored row's (id, round_key, name, mode, score, recording)."""
        sql = "SELECT id, round_key, name, mode, score, recording FROM rounds ORDER BY id"
        if self.store == "sqlite":
            with sqlite3.connect(board.db) as db:
                return [tuple(r) for r in db.execute(sql)]
        name = board.db.split("///")[1].split("?")[0]
        out = subprocess.run(self.postgres.as_user + [
            os.path.join(self.postgres.bin, "psql"), "-h", self.postgres.folder, "-U", "board",
            "-d", name, "-At", "-F", "\x1f", "-R", "\x1e", "-c", sql], check=True,
            capture_output=True, text=True, timeout=60).stdout
        return [tuple(r.split("\x1f")) for r in out.strip("\x1e\n").split("\x1e") if r]


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def error_sentence(status, body):
    """The refusal's sentence; fails unless the body is {"error": "..."}."""
    try:
        sentence = json.loads(body)["error"]
    except (ValueError, KeyError, TypeError):
        raise AssertionError("status %d without an error sentence: %r" % (status, body))
    expect(isinstance(sentence, str) and len(sentence) > 10, "a short error: %r" % sentence)
    return sentence


def read(path):
    with open(path) as f:
        return f.read()


# ---- The cases ---------------------------------------------------------------

def test_verified_entry_of_each_mode(ctx):
    board = ctx.board()
    made = [ctx.round("slow", 7, 3), ctx.round("quick", 7, 3), ctx.round("long", 11, 4),
            ctx.round("slow", 7, 0, clear=True)]
    ids = []
    for number, (path, expected) in enumerate(made):
        status, headers, body = board.submit("player %d" % number, read(path))
        expect(status == 201, "%s: %d %s" % (path, status, body))
        answer = json.loads(body)
        expect(set(answer) == {"id", "mode", "score", "day"}, body)
        expect(answer["mode"] == expected["mode"] and answer["score"] == expected["score"],
               "%s: the board says %s, the replay %s" % (path, body, expected))
        expect(answer["day"] == time.strftime("%Y-%m-%d", time.gmtime()), body)
        expect(headers.get("Content-Type") == "application/json", headers)
        ids.append(answer["id"])
    expect(made[3][1]["score"] == 10, "the cleared round scores the slow mode's target")

    # The tables, best first, and the recordings, which verify as served.
    slow = board.top("slow")
    expect([e["id"] for e in slow] == [ids[3], ids[0]], slow)
    expect(set(slow[0]) == {"id", "name", "score", "at"} and slow[0]["name"] == "player 3", slow)
    today = board.top("slow", "&day=" + time.strftime("%Y-%m-%d", time.gmtime()))
    expect(today == slow, "today's table is the table of all days: %s" % today)
    expect(board.top("slow", "&day=2001-01-01") == [], "a day without rounds has none")
    expect(len(board.top("slow", "&n=1")) == 1, "n limits the table")
    status, headers, text = board.request("GET", "/rounds/%d" % ids[1])
    expect(status == 200 and headers["Content-Type"].startswith("text/plain"), headers)
    expect(headers.get("X-Content-Type-Options") == "nosniff", headers)
    served = os.path.join(ctx.work, "served.rec")
    with open(served, "w") as f:
        f.write(text)
    check = subprocess.run([ctx.replay, "--keys", served, "--verify"], cwd=ctx.work,
                           capture_output=True, text=True, timeout=60)
    expect(check.returncode == 0 and check.stdout.startswith("verified"), check.stderr)
    expect("#" not in text, "a stored recording holds no comments")
    status, _, body = board.request("GET", "/rounds/99999")
    expect(status == 404, (status, body))
    error_sentence(status, body)
    expect(board.request("GET", "/health")[0] == 200, "health")


def test_one_entry_per_round(ctx):
    board = ctx.board()
    path, expected = ctx.round("quick", 21, 2)
    text = read(path)
    first = json.loads(board.submit("Ann", text)[2])
    # The same file, the same file with comments and other spacing, and the
    # same round cut later on its result screen: one entry.
    commented = "# my best\n" + text.replace(" z down", "\tz  down  # bite")
    # (recorded again with Escape later, so that its checks are the game's)
    seed = next(int(l.split()[1]) for l in text.splitlines() if l.startswith("seed "))
    keys = [l for l in text.splitlines()
            if l and l[0].isdigit() and l.split()[1] not in ("check", "end")]
    keys = [l.replace("%d escape down" % (expected["end"] + 150),
                      "%d escape down" % (expected["end"] + 400)) for l in keys]
    made = os.path.join(ctx.work, "later.keys")
    with open(made, "w") as f:
        f.write("\n".join(keys) + "\n")
    subprocess.run([ctx.replay, "--keys", made, "--seed", str(seed), "--frames",
                    str(expected["end"] + 400), "--record", os.path.join(ctx.work, "later.rec")],
                   cwd=ctx.work, check=True, capture_output=True, timeout=60)
    later = read(os.path.join(ctx.work, "later.rec"))
    for variant in (text, commented):
        status, _, body = board.submit("Bob", variant)
        expect(status == 200 and json.loads(body) == first, (status, body, first))
    status, _, body = board.submit("Bob", later)
    expect(status == 200 and json.loads(body)["id"] == first["id"], (status, body))
    expect(len(ctx.rows(board)) == 1 and ctx.rows(board)[0][2] == "Ann", ctx.rows(board))

    # Two submissions of one round at once: still one entry.
    other, _ = ctx.round("quick", 22, 2)
    answers = []
    threads = [threading.Thread(target=lambda: answers.append(board.submit("C", read(other))))
               for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    statuses = sorted(a[0] for a in answers)
    expect(statuses == [200, 200, 200, 201], statuses)
    expect(len({json.loads(a[2])["id"] for a in answers}) == 1, answers)
    expect(len(ctx.rows(board)) == 2, ctx.rows(board))


def test_altered_recordings(ctx):
    board = ctx.board()
    path, expected = ctx.round("quick", 7, 3)
    text = read(path)
    lines = text.splitlines(keepends=True)

    # A checksum changed: the state differs at its frame.
    check = next(i for i, l in enumerate(lines) if " check " in l and l.startswith("240 "))
    changed = lines[:]
    digit = changed[check][-2]
    changed[check] = changed[check][:-2] + ("1" if digit == "0" else "0") + "\n"
    status, _, body = board.submit("x", "".join(changed))
    expect(status == 422 and "differs" in error_sentence(status, body), (status, body))

    # A bite taken out, the checksums kept: the state differs after it.
    bite = max(i for i, l in enumerate(lines) if l.endswith(" z down\n"))
    dropped = lines[:bite] + lines[bite + 1:]
    status, _, body = board.submit("x", "".join(dropped))
    expect(status == 422 and "does not verify" in error_sentence(status, body), (status, body))

    # A score claimed in the recording: no such line, or a comment the board
    # never reads.
    claimed = text.replace("\nseed ", "\nscore 999\nseed ")
    status, _, body = board.submit("x", claimed)
    expect(status == 400 and "line" in error_sentence(status, body), (status, body))
    status, _, body = board.submit("x", text.replace("\nseed ", "\n# score 999\nseed "))
    expect(status == 201 and json.loads(body)["score"] == expected["score"], body)

    # Keys changed and recorded afresh: scored as the replay plays them.
    forged, forged_expected = ctx.round("quick", 7, 5)
    status, _, body = board.submit("x", read(forged))
    expect(status == 201 and json.loads(body)["score"] == forged_expected["score"] == 5, body)
    expect(len(ctx.rows(board)) == 2, ctx.rows(board))


def with_checks(seed, keys, end):
    """The key lines `keys` as a recording with `seed` ending at frame `end`,
    a check line every 60 frames and at the end, in frame order (their values
    are not read before a replay)."""
    lines = [(int(l.split()[0]), 0, l + "\n") for l in keys.splitlines()]
    lines += [(f, 1, "%d check 0000000000000000\n" % f) for f in range(60, end, 60)]
    lines.append((end, 1, "%d check 0000000000000000\n%d end\n" % (end, end)))
    return "unibite-keys 1\nseed %d\n" % seed + "".join(l for _, _, l in sorted(lines))


def test_replays_past_the_limits(ctx):
    seconds = "5" if ctx.sanitized else "1"
    board = ctx.board("--verify-seconds", seconds, "--max-frames", "100000000")
    keys, _ = rounds.opening("quick")
    # A real recording that stays in the menu far longer than its limit
    # lets it replay: every check agrees, so only the limit stops it.
    made = os.path.join(ctx.work, "menu-long.keys")
    with open(made, "w") as f:
        f.write(rounds.script(keys[:4]))
    frames = 2000000  # about 1 MB, below the board's cap; a menu frame replays in a microsecond
    subprocess.run([ctx.replay, "--keys", made, "--seed", "3", "--frames", str(frames), "--record",
                    os.path.join(ctx.work, "menu-long.rec")], cwd=ctx.work, check=True,
                   capture_output=True, timeout=600)
    endless = read(os.path.join(ctx.work, "menu-long.rec"))
    started = time.monotonic()
    status, _, body = board.submit("x", endless)
    expect(status == 422 and "processor time" in error_sentence(status, body), (status, body))
    expect(time.monotonic() - started < 30, "the replay was stopped at its limit")
    path, expected = ctx.round("long", 11, 4)
    status, _, body = board.submit("y", read(path))
    expect(status == 201 and json.loads(body)["score"] == expected["score"], (status, body))
    expect(board.request("GET", "/health")[0] == 200, "the board serves on")

    # Memory: a replay cannot even load the pictures in 16 MiB. That is the
    # operator's limit, not the recording's fault: 500, logged, nothing
    # stored, and the board serves on.
    if not ctx.sanitized:
        tight = Board(ctx.build, ctx.database(), "--rate", "0", "--verify-memory", "16")
        tight.db = tight.args[2]
        ctx.boards.append(tight)
        status, _, body = tight.submit("y", read(path))
        expect(status == 500 and "could not replay" in error_sentence(status, body), (status, body))
        deadline = time.monotonic() + 5
        while not any("the replay ended" in line for line in tight.lines) and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        expect(any("the replay ended" in line for line in tight.lines), tight.lines)
        expect(ctx.rows(tight) == [] and tight.request("GET", "/health")[0] == 200, "serves on")

    # Longer than the board takes at all: refused before any replay.
    default = ctx.board()
    status, _, body = default.submit("x", with_checks(3, rounds.script(keys[:4]), 216060))
    expect(status == 422 and "frames" in error_sentence(status, body), (status, body))
    expect(not any("replay=" in line for line in default.lines), default.lines)


def hostile_cases(ctx):
    """(what, name, body) of submissions that must each be refused."""
    path, _ = ctx.round("quick", 7, 3)
    good = read(path)
    lines = good.splitlines(keepends=True)
    rng = random.Random(5)
    binary = bytes(rng.randrange(256) for _ in range(4096))
    frame = lines[4].split()[0]
    flood = "".join(lines[:4]) + "".join("%s z %s\n" % (frame, "down" if i % 2 else "up")
                                         for i in range(10000)) + "".join(lines[4:])
    menu_only = "unibite-keys 1\nseed 1\n29 z down\n30 z up\n89 z down\n90 z up\n" \
        "200 escape down\n200 check %s\n200 end\n"
    made = os.path.join(ctx.work, "menu.keys")
    with open(made, "w") as f:
        f.write(rounds.script(rounds.opening("quick")[0][:4]) + "200 escape down\n")
    subprocess.run([ctx.replay, "--keys", made, "--seed", "1", "--frames", "400", "--record",
                    os.path.join(ctx.work, "menu.rec")], cwd=ctx.work, check=True,
                   capture_output=True, timeout=60)
    menu_only = read(os.path.join(ctx.work, "menu.rec"))
    return [
        ("empty", "Ann", ""),
        ("huge", "Ann", good + "#" * (1 << 20)),
        ("binary", "Ann", binary),
        ("NUL in a comment", "Ann", good.replace("\nseed", "\n# \x00\nseed")),
        ("cut short", "Ann", good[:len(good) // 2]),
        ("cut in a line", "Ann", good[:-3]),
        ("a future version", "Ann", good.replace("unibite-keys 1", "unibite-keys 2")),
        ("a key script, no recording", "Ann", rounds.script(rounds.opening("quick")[0])),
        ("10,000 key lines in one frame", "Ann", flood),
        ("no round played", "Ann", menu_only),
        ("a round of today's challenge", "Ann",
         re.sub(r"(?m)^(seed \d+\n)", r"\1daily 2026-01-01\n", good, count=1)),
        ("a name with a control character", "Ann\x07", good),
        ("a name with a line feed", "Ann\nEve", good),
        ("a name with a right-to-left override", "Ann\u202egpj.exe", good),
        ("a name with a bidirectional isolate", "\u2067Ann", good),
        ("an empty name", "", good),
        ("a name of spaces", "   ", good),
        ("a name too long", "A" * 25, good),
        ("a name of 25 characters once normalised", "e\u0301" * 25, good),
        ("SQL in the name, the body bad", "x'); DROP TABLE rounds; --", good[:100]),
        ("SQL in the name, cut short", "Robert'); DELETE FROM rounds; --", good[:-10]),
    ]


def test_hostile_submissions(ctx):
    board = ctx.board()
    before = ctx.rows(board)
    for what, name, body in hostile_cases(ctx):
        status, _, answer = board.submit(name, body)
        expect(400 <= status < 500, "%s: status %d %s" % (what, status, answer))
        error_sentence(status, answer)
        expect(ctx.rows(board) == before, "%s: something was stored" % what)
        if what == "a round of today's challenge":
            # Refused for what it is, before any replay could fail it.
            expect(status == 400 and "today's challenge (2026-01-01)" in
                   error_sentence(status, answer), (status, answer))
    path, _ = ctx.round("quick", 7, 3)
    # Invalid UTF-8 in the name, no name, two names: raw queries.
    for query in ("/rounds?name=%ff%fe", "/rounds", "/rounds?name=a&name=b"):
        status, _, answer = board.request("POST", query, read(path))
        expect(status == 400, "%s: %d %s" % (query, status, answer))
        error_sentence(status, answer)
    # The tables' questions, hostile too.
    for query in ("/top", "/top?mode=quick'%20OR%201=1--", "/top?mode=quick&day=2024-02-30",
                  "/top?mode=quick&day=2024-1-1", "/top?mode=quick&n=0", "/top?mode=quick&n=101",
                  "/top?mode=quick&n=-1", "/top?mode=quick&n=1;DROP", "/rounds/1%20OR%201=1",
                  "/rounds/-1", "/rounds/x", "/nowhere"):
        status, _, answer = board.request("GET", query)
        expect(400 <= status < 500, "%s: %d %s" % (query, status, answer))
        error_sentence(status, answer)
    expect(ctx.rows(board) == before, "a question stored something")


def test_names_kept_as_text(ctx):
    board = ctx.board()
    cases = [
        ("'; DROP TABLE rounds;--", "'; DROP TABLE rounds;--"),
        ("  <img src=x onerror=1>  ", "<img src=x onerror=1>"),
        ("Zoe\u0308", "Zo\u00eb"),  # composed: one spelling per name
        ("e\u0301" * 24, "\u00e9" * 24),  # 48 code points, 24 once composed
        ("うにこ", "うにこ"),
    ]
    for seed, (given, kept) in enumerate(cases, 30):
        path, _ = ctx.round("quick", seed, 1)
        status, _, body = board.submit(given, read(path))
        expect(status == 201, (given, status, body))
        entry = [e for e in board.top("quick", "&n=100") if e["id"] == json.loads(body)["id"]]
        expect(entry and entry[0]["name"] == kept, (given, entry))
    status, headers, raw = board.request("GET", "/top?mode=quick&n=100")
    expect("<img" not in raw and "\\u003cimg src=x onerror=1\\u003e" in raw, raw)
    expect(headers["Content-Type"] == "application/json", headers)
    expect("default-src 'none'" in headers.get("Content-Security-Policy", ""), headers)
    expect(sorted(r[2] for r in ctx.rows(board)) == sorted(k for _, k in cases),
           "the names as kept, the table intact: %s" % ctx.rows(board))


def test_rate_per_address(ctx):
    board = Board(ctx.build, ctx.database(), "--rate", "3",
                  *(["--verify-memory", "0"] if ctx.sanitized else []))
    board.db = board.args[2]
    ctx.boards.append(board)
    statuses = [board.submit("x", "")[0] for _ in range(3)]
    expect(statuses == [400, 400, 400], statuses)
    status, headers, body = board.submit("x", "")
    expect(status == 429 and int(headers["Retry-After"]) >= 1, (status, headers, body))
    expect("try again" in error_sentence(status, body), body)
    expect(board.request("GET", "/top?mode=slow")[0] == 200, "reading is not limited")


def test_busy_queue(ctx):
    board = ctx.board("--verifiers", "1", "--waiting", "0", "--max-frames", "2000000")
    # A recording that keeps the one verifier busy for a while: the menu
    # for 1,500,000 frames (it holds no round, and is refused at the end).
    slow_path = os.path.join(ctx.work, "long-menu.rec")
    made = os.path.join(ctx.work, "long-menu.keys")
    with open(made, "w") as f:
        f.write(rounds.script(rounds.opening("quick")[0][:4]) + "1500000 escape down\n")
    subprocess.run([ctx.replay, "--keys", made, "--seed", "40", "--frames", "1600000",
                    "--record", slow_path], cwd=ctx.work, check=True, capture_output=True,
                   timeout=120)
    # The long one is sent, and short ones after it until one finds the
    # queue full (or the long one did, when a short one came first).
    other, _ = ctx.round("quick", 41, 1)
    answers = []
    first = threading.Thread(target=lambda: answers.append(board.submit("a", read(slow_path))))
    first.start()
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and first.is_alive():
        time.sleep(0.05)
        answers.append(board.submit("b", read(other)))
        if answers[-1][0] == 503:
            break
    first.join(120)
    busy = [a for a in answers if a[0] == 503]
    expect(busy, "no submission found the queue full: %s" % [a[0] for a in answers])
    expect(int(busy[0][1]["Retry-After"]) >= 1, busy)
    expect("busy" in error_sentence(503, busy[0][2]), busy)
    status, _, body = board.submit("b", read(other))
    expect(status in (200, 201), "once the queue has room: %d %s" % (status, body))


def test_two_boards_one_database(ctx):
    db = ctx.database()
    boards = []
    starting = [threading.Thread(target=lambda: boards.append(ctx.board(db=db))) for _ in range(2)]
    for t in starting:
        t.start()
    for t in starting:
        t.join(60)
    expect(len(boards) == 2, "both boards start on one new database (its schema made once)")
    first, second = boards
    path, expected = ctx.round("long", 50, 2)
    answers = []
    threads = [threading.Thread(target=lambda b=b: answers.append(b.submit("x", read(path))))
               for b in boards]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    expect(sorted(a[0] for a in answers) == [200, 201], [a[:1] + a[2:] for a in answers])
    other, _ = ctx.round("long", 51, 1)
    expect(second.submit("y", read(other))[0] == 201, "the second board stores")
    expect(first.top("long") == second.top("long") and len(first.top("long")) == 2,
           (first.top("long"), second.top("long")))
    expect(len(ctx.rows(first)) == 2, ctx.rows(first))


def test_desktop_submit(ctx):
    board = ctx.board()
    game = os.path.join(ctx.build, "unibite")
    url = "http://127.0.0.1:%d" % board.port
    path, expected = ctx.round("slow", 7, 3)

    def submit(*args):
        run = subprocess.run([game, "--submit", *args], capture_output=True, text=True,
                             timeout=120, env={"PATH": os.environ.get("PATH", "")})
        return run.returncode, run.stdout, run.stderr

    status, out, err = submit(url, path, "--name", "Uniko")
    expect(status == 0 and err == "", (status, out, err))
    expect(out.startswith("unibite: the board took the round: entry ") and
           ", slow mode, score %d, day " % expected["score"] in out, out)
    expect(board.top("slow")[0]["name"] == "Uniko", board.top("slow"))
    status, out, err = submit(url + "/", path)
    expect(status == 0 and "already had the round" in out, (status, out, err))
    # A refusal says the board's sentence; a board that is not there, a
    # file that is no recording and a bad address say so; none opens a window.
    menu = os.path.join(ctx.work, "menu.rec")
    if not os.path.exists(menu):
        hostile_cases(ctx)
    status, out, err = submit(url, menu)
    expect(status == 1 and "refused the round (422): the recording holds no round" in err,
           (status, out, err))
    board.stop()
    status, out, err = submit(url, path)
    expect(status == 1 and "cannot submit to the board" in err, (status, out, err))
    keys = os.path.join(ctx.work, "plain.keys")
    with open(keys, "w") as f:
        f.write("29 z down\n")
    status, out, err = submit(url, keys)
    expect(status == 2 and "is not a unibite recording" in err, (status, out, err))
    for bad in ("https://127.0.0.1:1", "ftp://x", "http://user@127.0.0.1:1", "http://127.0.0.1:99999"):
        status, out, err = submit(bad, path)
        expect(status == 1 and len(err.splitlines()) == 1, (bad, status, out, err))
    status, out, err = submit(url)
    expect(status == 2 and "--submit takes URL FILE" in err, (status, out, err))


TESTS = [test_verified_entry_of_each_mode, test_one_entry_per_round, test_altered_recordings,
         test_replays_past_the_limits, test_hostile_submissions, test_names_kept_as_text,
         test_rate_per_address, test_busy_queue, test_two_boards_one_database,
         test_desktop_submit]


def main():
    build, work, store = sys.argv[1:4]
    sanitized = "--sanitized" in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ctx = Context(build, work, store, sanitized)
    failed = 0
    try:
        if store == "postgresql":
            ctx.postgres = Postgres(os.path.join(work, "postgres"))
        for test in TESTS:
            started = time.monotonic()
            try:
                test(ctx)
                print("ok   %s (%.1f s)" % (test.__name__, time.monotonic() - started), flush=True)
            except Exception as e:  # noqa: BLE001 - every failure is reported and counted
                failed += 1
                print("FAIL %s: %s" % (test.__name__, e), flush=True)
                for board in ctx.boards[-2:]:
                    print("  board log:\n    " + "\n    ".join(board.lines[-15:]), flush=True)
            finally:
                for board in ctx.boards:
                    status = board.stop()
                    if status != 0:
                        failed += 1
                        print("FAIL %s: the board ended with status %d" % (test.__name__, status))
                ctx.boards = []
    finally:
        for board in ctx.boards:
            board.kill()
        if ctx.postgres:
            ctx.postgres.close()
    print("board (%s): %d of %d cases passed" % (store, len(TESTS) - failed, len(TESTS)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
