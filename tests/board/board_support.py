# SPDX-License-Identifier: MIT
"""What the score board's tests share: a unibite-board process on
127.0.0.1 (any free port), plain HTTP requests to it with timeouts, and a
temporary PostgreSQL cluster.

Board(build, db, *args) starts BUILD/unibite-board --db DB --listen
127.0.0.1:0 ARGS, waits for its "listening on" line and keeps its log
lines; .request(method, path, body) answers (status, headers, body text);
.stop() ends it with SIGTERM, .kill() with SIGKILL.

Postgres(folder) makes a cluster in FOLDER with Debian's initdb and pg_ctl,
as the user nobody when the tests run as root (PostgreSQL refuses to run as
root; the cluster is then in a folder of its own in the system's temporary
folder, which nobody can reach wherever the checkout is), listening on a unix socket in that folder only, with trust for local
connections of that socket (the folder is the cluster owner's alone).
.uri is the board's --db for it; .restart() and .stop() do what they say, and
.close() stops it for good.
"""
import glob
import http.client
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

START_TIMEOUT = 30
REQUEST_TIMEOUT = 60


class Board:
    def __init__(self, build, db, *args, env=None):
        self.build = build
        self.args = [os.path.join(build, "unibite-board"), "--db", db, "--listen",
                     "127.0.0.1:0"] + list(args)
        self.env = env
        self.lines = []
        self.start()

    def start(self):
        self.lines = []
        self.proc = subprocess.Popen(self.args, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     text=True, errors="replace", env=self.env)
        port = []
        ready = threading.Event()

        def read():
            for line in self.proc.stderr:
                self.lines.append(line.rstrip("\n"))
                m = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
                if m and not port:
                    port.append(int(m.group(1)))
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not ready.wait(START_TIMEOUT) or not port:
            self.proc.kill()
            raise RuntimeError("unibite-board did not start: %s" % "\n".join(self.lines))
        self.port = port[0]

    def request(self, method, path, body=None, headers=None, timeout=REQUEST_TIMEOUT):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            if isinstance(body, str):
                body = body.encode()
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read().decode(
                "utf-8", "replace")
        finally:
            connection.close()

    def submit(self, name, body, **kw):
        from urllib.parse import quote
        return self.request("POST", "/rounds?name=" + quote(name, safe=""), body, **kw)

    def top(self, mode, query=""):
        status, _, body = self.request("GET", "/top?mode=%s%s" % (mode, query))
        assert status == 200, (status, body)
        return json.loads(body)

    def entries(self):
        """Every entry of every mode (the tables of all days)."""
        return {m: self.top(m, "&n=100") for m in ("slow", "quick", "long")}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=30)
        self.reader.join(5)
        return status

    def kill(self):
        self.proc.kill()
        self.proc.wait(timeout=30)
        self.reader.join(5)


def postgres_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                   key=lambda p: int(p.split("/")[4]))
    return os.path.dirname(found[-1]) if found else None


class Postgres:
    def __init__(self, folder):
        self.bin = postgres_bin()
        if self.bin is None:
            raise RuntimeError("PostgreSQL's initdb is not installed (tools/setup.sh test)")
        # As root the server runs as nobody, who may not reach FOLDER (a
        # checkout in a folder of mktemp -d): it then lives in a folder of
        # its own in the system's temporary folder, removed by close().
        self.own_folder = os.getuid() == 0
        if self.own_folder:
            folder = tempfile.mkdtemp(prefix="unibite-postgres-")
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.data = os.path.join(folder, "data")
        self.log = os.path.join(folder, "server.log")
        self.as_user = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["runuser", "-u", "nobody", "--"]
        os.chmod(folder, 0o700)
        self.run("initdb", "-D", self.data, "-U", "board", "--auth=trust", "-E", "UTF8",
                 "--locale=C.UTF-8")
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write("listen_addresses = ''\nunix_socket_directories = '%s'\nport = 5432\n"
                    "fsync = on\nmax_connections = 60\n" % folder)
        self.start()
        self.run("createdb", "-h", folder, "-U", "board", "unibite")
        self.uri = "postgresql:///unibite?host=%s&user=board" % folder

    def run(self, tool, *args, check=True):
        return subprocess.run(self.as_user + [os.path.join(self.bin, tool)] + list(args),
                              check=check, capture_output=True, timeout=120)

    def start(self):
        self.run("pg_ctl", "-D", self.data, "-l", self.log, "-w", "-t", "60", "start")

    def restart(self):
        self.run("pg_ctl", "-D", self.data, "-l", self.log, "-w", "-t", "60", "-m", "fast",
                 "restart")

    def stop(self):
        self.run("pg_ctl", "-D", self.data, "-w", "-t", "60", "-m", "fast", "stop", check=False)

    def close(self):
        """Stops the server for good, and removes its folder if it made one."""
        self.stop()
        if self.own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def query(self, sql):
        """The rows of `sql` as lists of text, through psql."""
        psql = shutil.which("psql") or os.path.join(self.bin, "psql")
        out = subprocess.run(self.as_user + [psql, "-h", self.folder, "-U", "board", "-d",
                                             "unibite", "-At", "-F", "\t", "-c", sql],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        return [line.split("\t") for line in out.splitlines()]
