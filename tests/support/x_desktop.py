# SPDX-License-Identifier: MIT
"""An X desktop of its own for the tests and tools that run the real game
in a window: an X server (Xvfb), optionally openbox as its window manager,
xdotool and xprop to drive and ask it, screenshots, and the game run on it
with its frame log (UNIBITE_FRAME_LOG) read back: steps, held keys, seed,
pauses, and the key script that makes unibite-replay see the same samples.

    with Desktop(size=(1600, 1200), window_manager=True) as desktop:
        game = Game(desktop, build, work)
        game.tap("z", KEY_Z)

Everything a Desktop starts (the server, the manager, every game) is ended
by its close(), also when a test fails half-way.
"""

import os
import select
import subprocess
import time

FRAME_W, FRAME_H = 640, 480  # the game's frame, as the replay tool writes it
KEY_Z, KEY_UP, KEY_DOWN, KEY_ESCAPE = 0x2C, 0xC8, 0xD0, 0x01  # as the frame log counts them
TIMEOUT = 30.0  # generous: CI machines run many tests at once


class Failure(Exception):
    pass


def poll(what, check, timeout=TIMEOUT, interval=0.02):
    """Calls check() until it returns something true, and returns that;
    fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# ---- pictures ----------------------------------------------------------------

class Image:
    """An RGB picture: width, height and w * h * 3 bytes."""

    def __init__(self, w, h, data):
        self.w, self.h, self.data = w, h, bytes(data)

    def __eq__(self, other):
        return (self.w, self.h, self.data) == (other.w, other.h, other.data)

    def first_difference(self, other):
        if (self.w, self.h) != (other.w, other.h):
            return "size %dx%d, expected %dx%d" % (self.w, self.h, other.w, other.h)
        for i in range(0, len(self.data), 3):
            if self.data[i:i + 3] != other.data[i:i + 3]:
                x, y = (i // 3) % self.w, (i // 3) // self.w
                return "first differing pixel (%d, %d): got %s, expected %s" % (
                    x, y, tuple(self.data[i:i + 3]), tuple(other.data[i:i + 3]))
        return None

    def save(self, path):
        ppm = b"P6\n%d %d\n255\n" % (self.w, self.h) + self.data
        subprocess.run(["convert", "ppm:-", path], input=ppm, check=True)


def scaled_into(frame, w, h):
    """The frame as the window should show it in a w x h client area: the
    largest whole scale that fits, nearest neighbour, centred on black."""
    s = max(1, min(w // FRAME_W, h // FRAME_H))
    ox, oy = (w - FRAME_W * s) // 2, (h - FRAME_H * s) // 2
    out = bytearray(w * h * 3)
    for y in range(FRAME_H):
        row = frame.data[y * FRAME_W * 3:(y + 1) * FRAME_W * 3]
        wide = b"".join(row[x * 3:x * 3 + 3] * s for x in range(FRAME_W)) if s > 1 else row
        for k in range(s):
            ty = oy + y * s + k
            if 0 <= ty < h:
                out[(ty * w + ox) * 3:(ty * w + ox) * 3 + len(wide)] = wide
    return Image(w, h, out)


def parse_ppm(blob):
    fields, pos = [], 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        fields.append(blob[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("unexpected picture format from ImageMagick")
    w, h = int(fields[1]), int(fields[2])
    return Image(w, h, blob[pos + 1:pos + 1 + w * h * 3])


def read_png_rgb(path):
    """A PNG file's colours (its alpha left out, as a window shows it)."""
    out = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True).stdout
    return parse_ppm(out)


def scaled_into(frame, w, h):
    """The frame as the window should show it in a w x h client area: the
    largest whole scale that fits, nearest neighbour, centred on black."""
    s = max(1, min(w // FRAME_W, h // FRAME_H))
    ox, oy = (w - FRAME_W * s) // 2, (h - FRAME_H * s) // 2
    out = bytearray(w * h * 3)
    for y in range(FRAME_H):
        row = frame.data[y * FRAME_W * 3:(y + 1) * FRAME_W * 3]
        wide = b"".join(row[x * 3:x * 3 + 3] * s for x in range(FRAME_W)) if s > 1 else row
        for k in range(s):
            ty = oy + y * s + k
            if 0 <= ty < h:
                out[(ty * w + ox) * 3:(ty * w + ox) * 3 + len(wide)] = wide
    return Image(w, h, out)


def replay(build, work, script, frames, shots, seed=None, state=None, sounds=None, cwd=None):
    """Runs unibite-replay for `frames` frames on the key script `script`
    (no keys when None) and returns the RGB pictures of the frames `shots`,
    which it leaves in `work` as replay-N.png. It runs in `cwd` (`work`
    unless given), which must hold the game's files."""
    args = [os.path.join(build, "unibite-replay"), "--frames", str(frames)]
    if script is not None:
        keys = os.path.join(work, "replay-keys.txt")
        with open(keys, "w") as f:
            f.write(script)
        args += ["--keys", keys]
    if seed is not None:
        args += ["--seed", str(seed)]
    if state is not None:
        args += ["--state", state]
    if sounds is not None:
        args += ["--sounds", sounds]
    files = []
    for n in shots:
        files.append(os.path.join(work, "replay-%d.png" % n))
        args += ["--shot", "%d:%s" % (n, files[-1])]
    subprocess.run(args, cwd=cwd or work, check=True, capture_output=True, timeout=60)
    return [read_png_rgb(f) for f in files]


# ---- the X server and its window manager ---------------------------------------

class Desktop:
    """An Xvfb screen of `size` pixels and `depth` bits, found by -displayfd
    (so that parallel tests never race for a display number); with
    `window_manager`, openbox manages its windows, and `other_wid` is a
    window of another client that can take the focus from the game.
    `env` is the environment of a client of this server alone: its DISPLAY,
    and no Wayland display or SDL video driver from outside."""

    def __init__(self, size=(1024, 768), depth=24, window_manager=False):
        self.size, self.depth = size, depth
        self.procs = []
        self.other_wid = None
        try:
            self._start_server()
            if window_manager:
                self._start_window_manager()
        except BaseException:
            self.close()  # no X server or window manager outlives a failed start
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _start_server(self):
        what = "Xvfb did not start (%dx%dx%d)" % (self.size + (self.depth,))
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = self.start(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 "%dx%dx%d" % (self.size + (self.depth,)), "-nolisten", "tcp", "-noreset"],
                env=os.environ, pass_fds=[write_fd])
            os.close(write_fd)
            write_fd = None
            number = b""
            deadline = time.monotonic() + TIMEOUT
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_fd], [], [], left)[0]:
                    raise Failure(what)
                piece = os.read(read_fd, 16)
                if not piece:
                    raise Failure(what)
                number += piece
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("SDL_VIDEODRIVER", None)

    def _start_window_manager(self):
        self.start(["openbox", "--sm-disable"])
        poll("the window manager",
             lambda: "window id" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"))
        # openbox announces itself before it manages windows; a window mapped
        # in between stays unmapped. Another window, which also serves to take
        # the focus away from the game, shows when the manager is ready; one
        # that was mapped too early is replaced by a new one.
        def managed():
            out = self.run(["xdotool", "search", "--onlyvisible", "--classname", "xmessage"])
            for wid in out.split():
                tree = self.run(["xwininfo", "-id", wid, "-tree"])
                if "Parent window id: 0x" in tree and "(the root window)" not in \
                        tree.split("Parent window id:")[1].split("\n")[0]:
                    return wid
            return None

        deadline = time.monotonic() + TIMEOUT
        while self.other_wid is None:
            other = self.start(["xmessage", "-geometry", "+1000+0", "another window"])
            try:
                self.other_wid = poll("the window manager to manage windows", managed,
                                      timeout=min(5.0, max(0.0, deadline - time.monotonic())))
            except Failure:
                if time.monotonic() > deadline:
                    raise
                other.terminate()
                other.wait()
                self.procs.remove(other)

    def start(self, args, env=None, **popen):
        """Starts a process (a client of this server unless `env` says
        otherwise) that close() ends; its output goes nowhere unless
        `popen` says where."""
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(args, env=self.env if env is None else env, **popen)
        self.procs.append(proc)
        return proc

    def run(self, args, check=False, env=None):
        """Runs a client of this server to its end, with `env` over the
        server's environment; returns its output (UTF-8, bad bytes replaced)."""
        r = subprocess.run(args, env=dict(self.env, **(env or {})), capture_output=True,
                           encoding="utf-8", errors="replace", timeout=TIMEOUT)
        if check and r.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args], check=True)

    def xprop(self, *args):
        """xprop's answer, as text (empty when it fails)."""
        return self.run(["xprop"] + [str(a) for a in args])

    def screenshot(self, wid="root"):
        """The window's picture (the whole screen by default), or None when
        it cannot be taken."""
        r = subprocess.run(["import", "-window", str(wid), "-depth", "8", "ppm:-"], env=self.env,
                           capture_output=True, timeout=TIMEOUT)
        if r.returncode != 0:
            return None
        return parse_ppm(r.stdout)

    def close(self):
        """Ends everything started here, the last started first."""
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


# ---- the game ------------------------------------------------------------------

class FrameLog:
    """The frame log the window program writes: one line per frame (`step N
    TIME SAMPLE KEYS`), per pacing wait, per loss or return of the focus,
    and the seed of its random numbers."""

    def __init__(self, path):
        self.log_path = path

    def log(self):
        """The log's finished lines, each split into its fields."""
        try:
            with open(self.log_path) as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return []
        return [line.split() for line in lines[:-1] if line]  # the last may be unfinished

    def paused(self):
        focus = [l[0] for l in self.log() if l[0] in ("pause", "resume")]
        return bool(focus) and focus[-1] == "pause"

    def steps(self):
        return [l for l in self.log() if l[0] == "step"]

    def last_step(self):
        s = self.steps()
        return int(s[-1][1]) if s else 0

    def wait_steps(self, count, after=None):
        start = self.last_step() if after is None else after
        poll("%d frames to run" % count, lambda: self.last_step() >= start + count)

    def wait_until(self, step):
        poll("frame %d to run" % step, lambda: self.last_step() >= step)

    @staticmethod
    def held(step_line):
        """The scan codes a step's sample held."""
        keys = step_line[4]
        if keys in ("-", "unreadable"):
            return set()
        return {int(k, 16) for k in keys.split(",")}

    def key_script(self):
        """The key script that makes unibite-replay see the same samples."""
        lines, held = [], set()
        for l in self.steps():
            n = int(l[1])
            if l[4] == "unreadable":
                lines.append("%d unreadable" % n)
                continue
            now = self.held(l)
            lines += ["%d 0x%x down" % (n, c) for c in sorted(now - held)]
            lines += ["%d 0x%x up" % (n, c) for c in sorted(held - now)]
            held = now
        return "\n".join(lines) + "\n"

    def seed(self):
        for l in self.log():
            if l[0] == "seed":
                return int(l[1])
        raise Failure("no seed in the frame log")


def paused_picture(desktop, game, other_wid):
    """Gives the focus to another window and checks that the game stops:
    no frame runs and the picture stands still. Returns the last step."""
    desktop.xdotool("windowactivate", "--sync", other_wid)
    poll("the game to pause", game.paused)
    step = game.last_step()
    first = poll("a screenshot", lambda: desktop.screenshot(game.wid))
    # A key pressed and released meanwhile goes to the other window.
    desktop.xdotool("key", "z")
    time.sleep(0.4)
    if game.last_step() != step:
        raise Failure("frames ran while the window was inactive (%d -> %d)" %
                      (step, game.last_step()))
    second = desktop.screenshot(game.wid)
    if second != first:
        raise Failure("the picture changed while the window was inactive: " +
                      str(second.first_difference(first)))
    return step, first


class Game(FrameLog):
    """One run of `unibite` on a desktop, in the working directory `cwd`
    (`work` unless given), with its frame log and its stderr in `work`.

    `audio` sets SDL's audio variables (by default the sound goes nowhere);
    `env` adds to the desktop's environment, a value None removing a name.
    The game's folders of data and settings (XDG_DATA_HOME, XDG_CONFIG_HOME)
    are in `work` unless `env` names others.
    With `window` it waits for the game's window (`wid`); otherwise
    wait_window() does."""

    def __init__(self, desktop, build, work, args=(), audio=None, env=None, cwd=None,
                 window=True):
        super().__init__(os.path.join(work, "frames.log"))
        self.desktop, self.build, self.work = desktop, build, work
        self.err_path = os.path.join(work, "stderr.txt")
        self.wid = None
        if os.path.exists(self.log_path):
            os.remove(self.log_path)  # a log of an earlier run must not be taken for this one's
        # What the game keeps between runs (best rounds, settings) stays in
        # `work`, never in the home of whoever runs the tests.
        game_env = dict(desktop.env, UNIBITE_FRAME_LOG=self.log_path,
                        XDG_DATA_HOME=os.path.join(work, "xdg-data"),
                        XDG_CONFIG_HOME=os.path.join(work, "xdg-config"))
        game_env.update(audio or {"SDL_AUDIODRIVER": "dummy"})
        for name, value in (env or {}).items():
            if value is None:
                game_env.pop(name, None)
            else:
                game_env[name] = value
        with open(self.err_path, "w") as err:
            self.proc = desktop.start([os.path.join(build, "unibite")] + list(args),
                                      env=game_env, cwd=cwd or work, stderr=err)
        if window:
            self.wait_window()

    def wait_window(self):
        """Waits for the game's window to show and returns its id."""
        def find():
            if self.proc.poll() is not None:
                raise Failure("unibite ended at start-up: " + self.stderr())
            out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.proc.pid)])
            return out.split()[0] if out.split() else None
        try:
            self.wid = poll("the game's window", find)
        except Failure:
            tree = self.desktop.run(["xwininfo", "-root", "-tree"])
            raise Failure("no window of unibite appeared; its stderr: %r; windows: %s" %
                          (self.stderr(), tree))
        return self.wid

    def wait_for_focus(self):
        poll("the game's window to have the focus",
             lambda: self.desktop.run(["xdotool", "getwindowfocus"]).strip() == self.wid)

    def stderr(self):
        with open(self.err_path) as f:
            return f.read().strip()

    def end(self, timeout=TIMEOUT):
        """Waits for the game to end by itself: its exit status and its lines
        on stderr (less the fixture's missing font). A game still running
        after `timeout` is killed, and its status is None."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = None
        return status, [l for l in self.stderr().splitlines() if "azuki.ttf" not in l]

    def tap(self, name, code, frames=3):
        """Holds a key through `frames` samples that see it, then lets it go
        and waits for the first sample that sees it up. Returns the step of
        the first sample that saw it."""
        start = self.last_step()
        self.desktop.xdotool("keydown", name)

        def held_for():
            seen = [l for l in self.steps() if int(l[1]) > start and code in self.held(l)]
            return len(seen) >= frames and int(seen[0][1])
        first = poll("key %s to be seen held" % name, held_for)
        self.desktop.xdotool("keyup", name)
        mark = self.last_step()
        poll("key %s to be seen up" % name,
             lambda: any(int(l[1]) > mark and code not in self.held(l) for l in self.steps()))
        return first

    def quit(self):
        """Gives the window the focus and holds Escape until the game ends
        (a key pressed and released between two samples is never seen);
        returns its exit status."""
        self.desktop.xdotool("windowactivate", "--sync", self.wid)
        self.desktop.xdotool("keydown", "Escape")
        try:
            return self.proc.wait(timeout=TIMEOUT)
        finally:
            self.desktop.xdotool("keyup", "Escape")
