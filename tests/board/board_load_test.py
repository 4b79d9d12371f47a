#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The score board under load, on one store:

    board_load_test.py BUILD_DIR WORK_DIR sqlite|postgresql [--sanitized]
                       [--clients N] [--rounds M] [--verifiers V]

N clients (8) on 127.0.0.1 each submit M recordings of different rounds
(12) at once, to a board with V verifiers (4) and N - V - 2 places more
to wait in, so that some submissions find it full: those are answered 503 with
Retry-After, and the client tries again after it (at most 100 times, and
the whole run within five minutes). Then every round must be stored exactly
once, with the replay's score, and each client's answers must name it. It
prints the figures for docs/performance.md: the latency of the accepted
submissions (p50, p99, from the request to the answer, queueing included),
of the 503 answers, verified rounds per second, and the replays' processor
time, from which verifications per second per core follow.
"""
import json
import os
import shutil
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds  # noqa: E402
from board_support import Board, Postgres  # noqa: E402

DEADLINE = 300
ATTEMPTS = 100


def option(name, default):
    args = sys.argv
    return int(args[args.index(name) + 1]) if name in args else default


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    build, work, store = sys.argv[1:4]
    sanitized = "--sanitized" in sys.argv
    clients, each, verifiers = option("--clients", 8), option("--rounds", 12), option(
        "--verifiers", 4)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    replay = os.path.join(build, "unibite-replay")
    made = rounds.make_many(replay, os.path.join(work, "rounds"), clients * each, 1000)
    postgres = Postgres(os.path.join(work, "postgres")) if store == "postgresql" else None
    db = postgres.uri if postgres else os.path.join(work, "load.sqlite")
    board = Board(build, db, "--rate", "0", "--verifiers", str(verifiers), "--waiting",
                  str(max(0, clients - verifiers - 2)), *(["--verify-memory", "0"] if sanitized else []))
    failures = []
    accepted, busy = [], []  # latencies in seconds
    answers = {}  # recording index -> answer
    lock = threading.Lock()
    started = time.monotonic()

    def client(number):
        for index in range(number * each, (number + 1) * each):
            path, _ = made[index]
            with open(path) as f:
                body = f.read()
            for _ in range(ATTEMPTS):
                if time.monotonic() - started > DEADLINE:
                    with lock:
                        failures.append("recording %d: out of time" % index)
                    return
                sent = time.monotonic()
                try:
                    status, headers, text = board.submit("client %d" % number, body, timeout=60)
                except OSError as e:
                    with lock:
                        failures.append("recording %d: %s" % (index, e))
                    return
                took = time.monotonic() - sent
                if status == 503:
                    with lock:
                        busy.append(took)
                    time.sleep(min(5, int(headers.get("Retry-After", "1"))))
                    continue
                with lock:
                    if status in (200, 201):
                        accepted.append(took)
                        answers[index] = (status, json.loads(text))
                    else:
                        failures.append("recording %d: %d %s" % (index, status, text))
                break
            else:
                with lock:
                    failures.append("recording %d: still busy after %d tries" % (index, ATTEMPTS))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(DEADLINE + 60)
    elapsed = time.monotonic() - started

    # Every round once, as replayed, each answer naming its own entry.
    ids = {}
    for index, (status, answer) in answers.items():
        expected = made[index][1]
        if status != 201:
            failures.append("recording %d answered %d" % (index, status))
        if (answer["mode"], answer["score"]) != (expected["mode"], expected["score"]):
            failures.append("recording %d: %s, the replay %s" % (index, answer, expected))
        if answer["id"] in ids:
            failures.append("recordings %d and %d share entry %d" % (ids[answer["id"]], index,
                                                                     answer["id"]))
        ids[answer["id"]] = index
    table = board.top("quick", "&n=100")
    stored = {e["id"] for e in board.top("quick", "&n=100")}
    if len(answers) != clients * each or stored != set(ids) or len(table) != clients * each:
        failures.append("%d recordings, %d answered, %d stored" % (clients * each, len(answers),
                                                                   len(table)))
    if not busy:
        failures.append("no submission found the queue full")
    cpu = [float(line.split("cpu=")[1].rstrip("ms")) / 1000 for line in board.lines
           if " 201 " in line and "cpu=" in line]
    status = board.stop()
    if status != 0:
        failures.append("the board ended with status %d" % status)
    if postgres:
        postgres.close()

    cores = os.cpu_count()
    print("board load (%s): %d clients x %d recordings, %d verifiers on %d cores, %.1f s" %
          (store, clients, each, verifiers, cores, elapsed))
    if accepted:
        print("  accepted: %d, latency p50 %.0f ms, p99 %.0f ms" %
              (len(accepted), percentile(accepted, 50) * 1000, percentile(accepted, 99) * 1000))
    if busy:
        print("  503 busy: %d, latency p50 %.1f ms, p99 %.1f ms" %
              (len(busy), percentile(busy, 50) * 1000, percentile(busy, 99) * 1000))
    if cpu:
        mean = statistics.mean(cpu)
        print("  verified %.1f rounds/s; a replay's processor time: mean %.0f ms, so %.1f "
              "verifications per second per core" % (len(accepted) / elapsed, mean * 1000,
                                                     1 / mean))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
