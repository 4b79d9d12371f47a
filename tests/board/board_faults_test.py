#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The score board when things break, on one store:

    board_faults_test.py BUILD_DIR WORK_DIR sqlite|postgresql [--sanitized]

- Killed while writing: clients submit rounds without pause; the board is
  killed with SIGKILL in the middle (three times, each after a few more
  entries). Started again on the same database it must serve, and the
  database must be whole (SQLite's integrity check), hold every entry that
  was answered as stored with the answer's mode and score, hold each round
  once, and hold no partial entry: every stored recording verifies with
  the replay tool and replays to its stored score.
- PostgreSQL stopped during load (PostgreSQL only): clients submit while
  the server is stopped for two seconds and started again. Every request is
  answered within its timeout (none hangs); those that found the database
  away are answered 503 with Retry-After and a sentence, as is /health;
  the clients try those again, and once it is back every round is taken,
  each stored once.

Every loop is bounded in count and time; servers are on 127.0.0.1 and a
unix socket only.
"""
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds  # noqa: E402
from board_support import Board, Postgres  # noqa: E402

DEADLINE = 240
REQUEST_TIMEOUT = 30


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


class Load:
    """Clients submitting `recordings` in turn until stopped. A client tries
    a recording again after a connection that failed (the board away) or a
    503, a moment later, as a client should; every answer and failure is
    kept."""

    def __init__(self, board, recordings, clients):
        self.board, self.recordings = board, recordings
        self.next = 0
        self.answers = []  # (index, status, headers, body, seconds) or (index, error)
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self.run) for _ in range(clients)]
        for t in self.threads:
            t.start()

    def run(self):
        started = time.monotonic()
        while not self.stopping.is_set() and time.monotonic() - started < DEADLINE:
            with self.lock:
                if self.next >= len(self.recordings):
                    return
                index = self.next
                self.next += 1
            with open(self.recordings[index][0]) as f:
                body = f.read()
            while not self.stopping.is_set() and time.monotonic() - started < DEADLINE:
                sent = time.monotonic()
                try:
                    status, headers, text = self.board.submit("c", body, timeout=REQUEST_TIMEOUT)
                    answer = (index, status, headers, text, time.monotonic() - sent)
                except Exception as e:  # noqa: BLE001 - a cut connection, in any of its forms
                    answer = (index, "%r after %.1f s" % (e, time.monotonic() - sent))
                with self.lock:
                    self.answers.append(answer)
                if len(answer) == 5 and answer[1] != 503:
                    break
                time.sleep(0.05)

    def stored(self):
        with self.lock:
            return [a for a in self.answers if len(a) == 5 and a[1] in (200, 201)]

    def wait_stored(self, count, limit=60):
        deadline = time.monotonic() + limit
        while len(self.stored()) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        expect(len(self.stored()) >= count, "only %d stored" % len(self.stored()))

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join(REQUEST_TIMEOUT + 10)
        expect(not any(t.is_alive() for t in self.threads), "a client hangs")


def database(store, postgres, work, name):
    if store == "sqlite":
        return os.path.join(work, name + ".sqlite")
    postgres.run("createdb", "-h", postgres.folder, "-U", "board", name)
    return postgres.uri.replace("///unibite?", "///%s?" % name)


def rows(store, postgres, db):
    sql = "SELECT id, round_key, name, mode, score, day, at, frames, recording FROM rounds"
    if store == "sqlite":
        with sqlite3.connect(db) as c:
            check = c.execute("PRAGMA integrity_check").fetchall()
            expect(check == [("ok",)], "integrity check: %s" % check)
            return [tuple(str(v) for v in r) for r in c.execute(sql)]
    out = subprocess.run(postgres.as_user + [
        os.path.join(postgres.bin, "psql"), "-h", postgres.folder, "-U", "board", "-d",
        db.split("///")[1].split("?")[0], "-At", "-F", "\x1f", "-R", "\x1e", "-c", sql], check=True,
        capture_output=True, text=True, timeout=60).stdout
    return [tuple(r.split("\x1f")) for r in out.strip("\x1e\n").split("\x1e") if r]


def check_whole(ctx, board_rows, answered):
    """The database after a crash: each round once, every answered entry
    there as answered, every entry whole and replaying to its score."""
    keys = [r[1] for r in board_rows]
    expect(len(keys) == len(set(keys)), "a round stored twice")
    by_id = {int(r[0]): r for r in board_rows}
    for _, _, _, text, _ in answered:
        answer = json.loads(text)
        row = by_id.get(answer["id"])
        expect(row is not None, "entry %d was answered as stored and is gone" % answer["id"])
        expect((row[3], int(row[4])) == (answer["mode"], answer["score"]), (row[:5], answer))
    for row in board_rows:
        expect(all(v != "" for v in row), "a partial entry: %s" % (row[:8],))
        path = os.path.join(ctx["work"], "stored-%s.rec" % row[0])
        with open(path, "w") as f:
            f.write(row[8])
        trace = path + ".csv"
        run = subprocess.run([ctx["replay"], "--keys", path, "--verify", "--state", trace],
                             capture_output=True, text=True, timeout=60)
        expect(run.returncode == 0, "entry %s does not verify: %s" % (row[0], run.stderr))
        found = rounds.last_round(rounds.trace(trace))
        expect(found and (found[0], found[1]) == (row[3], int(row[4])), (row[:5], found))


def test_killed_while_writing(ctx, store, postgres):
    db = database(store, postgres, ctx["work"], "killed")
    recordings = ctx["recordings"][:48]
    board = Board(ctx["build"], db, *ctx["args"])
    load = Load(board, recordings, 6)
    answered = []
    try:
        for kill in range(3):
            load.wait_stored(len(answered) + 4)
            board.proc.send_signal(signal.SIGKILL)
            board.proc.wait(30)
            answered = load.stored()
            board.start()
        load.wait_stored(len(answered) + 2)
    finally:
        load.stop()
        status = board.stop()
    expect(status == 0, "the board ended with status %d" % status)
    errors = [a for a in load.answers if len(a) == 2]
    expect(errors, "the kills cut no request off")
    stored = rows(store, postgres, db)
    check_whole(ctx, stored, load.stored())
    print("  killed 3 times under load: %d answered as stored, %d stored, %d requests cut off" %
          (len(load.stored()), len(stored), len(errors)))


def test_postgres_restart(ctx, store, postgres):
    db = database(store, postgres, ctx["work"], "restart")
    recordings = ctx["recordings"][48:]
    board = Board(ctx["build"], db, *ctx["args"])
    load = Load(board, recordings, 4)
    health = []
    try:
        load.wait_stored(4)
        postgres.stop()
        down = time.monotonic()
        while time.monotonic() - down < 2:
            health.append(board.request("GET", "/health", timeout=REQUEST_TIMEOUT))
            time.sleep(0.2)
        postgres.start()
        # Back: the clients go on until every round is taken.
        load.wait_stored(len(recordings), limit=120)
        load.stop()
    finally:
        load.stopping.set()
    slowest = max(a[4] for a in load.answers if len(a) == 5)
    expect(all(len(a) == 5 for a in load.answers), "a request failed without an answer: %s" %
           [a for a in load.answers if len(a) == 2])
    expect(slowest < REQUEST_TIMEOUT, "an answer took %.1f s" % slowest)
    away = [a for a in load.answers if a[1] == 503]
    expect(away, "no submission found the database away")
    for _, status, headers, text, _ in away:
        expect("Retry-After" in headers and "unavailable" in json.loads(text)["error"], text)
    expect(any(h[0] == 503 for h in health), "health while the database was away: %s" %
           [h[0] for h in health])
    expect(board.request("GET", "/health")[0] == 200, "health after the restart")
    expect(board.stop() == 0, "the board's status")
    stored = rows(store, postgres, db)
    expect(len(stored) == len(recordings), "%d rounds, %d stored" % (len(recordings), len(stored)))
    check_whole(ctx, stored, load.stored())
    print("  PostgreSQL stopped for 2 s under load: %d answers 503, slowest answer %.1f s" %
          (len(away), slowest))


def main():
    build, work, store = sys.argv[1:4]
    sanitized = "--sanitized" in sys.argv
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    replay = os.path.join(build, "unibite-replay")
    ctx = {"build": build, "work": work, "replay": replay,
           "args": ["--rate", "0", "--verifiers", "4", "--waiting", "8"] +
                   (["--verify-memory", "0"] if sanitized else []),
           "recordings": rounds.make_many(replay, os.path.join(work, "rounds"), 72, 2000)}
    postgres = Postgres(os.path.join(work, "postgres")) if store == "postgresql" else None
    tests = [test_killed_while_writing] + ([test_postgres_restart] if postgres else [])
    failed = 0
    try:
        for test in tests:
            started = time.monotonic()
            try:
                test(ctx, store, postgres)
                print("ok   %s (%.1f s)" % (test.__name__, time.monotonic() - started), flush=True)
            except Exception as e:  # noqa: BLE001 - every failure is reported and counted
                failed += 1
                print("FAIL %s: %s" % (test.__name__, e), flush=True)
    finally:
        if postgres:
            postgres.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
