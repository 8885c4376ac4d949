"""Runs the real avgblend binary the way a person does: answers its file
choices, gives it a controlling terminal to press keys on, and looks at its
window on a private X server."""

import fcntl
import os
import re
import resource
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

AVGBLEND = os.environ.get("AVGBLEND", "avgblend")
X11_PROBE = os.environ.get("X11_PROBE", "x11_probe")
# avgblend with one allocation failing on request: the one of exactly
# AVGBLEND_FAIL_BYTES bytes (tests/memory/alloc_fault.cpp).
ALLOC_FAULT = os.environ.get("AVGBLEND_ALLOC_FAULT", "avgblend_alloc_fault")
# A build for another processor runs its programs under an emulator
# ("qemu-aarch64-static -L /"); empty for the host's own.
EMULATOR = shlex.split(os.environ.get("AVGBLEND_EMULATOR", ""))

# A shell without job control starts a command in the background with
# SIGINT and SIGQUIT ignored, which the program started here would inherit
# and keep: the tests that end it by those signals would fail for how the
# suite was started. The program gets them as a terminal would send them.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
if signal.getsignal(signal.SIGQUIT) == signal.SIG_IGN:
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)


class ProgramTest(unittest.TestCase):
    """A test of what a program prints: its bytes are compared, and shown in
    a failure, as the text they are (encoding), lines and Japanese whole,
    rather than as escaped and shortened bytes."""

    encoding = "utf-8"
    maxDiff = None

    def __init__(self, *args, **kw):
        super().__init__(*args, **kw)
        self.addTypeEqualityFunc(bytes, self.assert_text_equal)

    def text(self, data):
        return bytes(data).decode(self.encoding, errors="backslashreplace")

    def assert_text_equal(self, first, second, msg=None):
        if first == second:
            return
        a, b = self.text(first), self.text(second)
        if a == b:  # differing only where the bytes are no text
            a, b = repr(first), repr(second)
        self.assertMultiLineEqual(a, b, msg)

    def _formatMessage(self, msg, standardMsg):
        if isinstance(msg, (bytes, bytearray)):
            msg = self.text(msg)
        return super()._formatMessage(msg, standardMsg)


def command(program, *args):
    """The argument list that starts one of the build's programs."""
    return [*EMULATOR, program, *args]


def drop_emulator_lines(err):
    """Takes out of err what QEMU itself says of a signal that ended the
    program ("qemu: uncaught target signal 3 (Quit) - core dumped"), which is
    no line of the program's."""
    if EMULATOR:
        err[:] = re.sub(rb"(?m)^qemu: uncaught target signal [^\n]*\n", b"",
                        bytes(err))


def shell_command(program):
    """The same as a shell command line."""
    return " ".join(shlex.quote(word) for word in command(program))
TITLE = "表示ウィンドウ"
PROMPT = "Enterキーを押せば終わります...".encode()


def name_line(name):
    return f"ファイル名 = [{name}]\n".encode()


def size_line(w, h):
    return f"ビットマップサイズ= {w} x {h}\n".encode()


# --- BMP fixtures -----------------------------------------------------------

def pixel_bytes(w, h, seed):
    return bytes((i * 37 + seed * 101 + (i >> 7)) & 0xFF
                 for i in range(w * h * 4))


def make_bmp(w, h, seed=1, info_size=40, compression=0, masks_after=False,
             gap=0, bit_count=32):
    """A 32-bit BMP; returns (file bytes, pixel bytes as stored)."""
    pixels = pixel_bytes(w, abs(h), seed)
    info = struct.pack("<IiiHHIIiiII", info_size, w, h, 1, bit_count,
                       compression, len(pixels), 0, 0, 0, 0)
    masks = struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF)
    if info_size > 40:
        info += masks + bytes(info_size - 52)
    elif masks_after:
        info += masks
    offset = 14 + len(info) + gap
    size = offset + len(pixels)
    header = struct.pack("<HIHHI", 0x4D42, size, 0, 0, offset)
    return header + info + bytes(gap) + pixels, pixels


def expected_rgb(w, h, pixels1, pixels2):
    """The window's picture, top row first, as RGB bytes."""
    blend = bytes((a >> 1) + (b >> 1) for a, b in zip(pixels1, pixels2))
    out = bytearray()
    for row in range(h):
        src = (h - 1 - row) * w * 4 if h > 0 else 0
        for x in range(w):
            b, g, r = blend[src + 4 * x: src + 4 * x + 3]
            out += bytes((r, g, b))
    return bytes(out)


SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                       "samples")


def sample_pixels(name):
    """The pixel bytes of one of the shipped 640 x 480 samples."""
    with open(os.path.join(SAMPLES, name), "rb") as f:
        data = f.read()
    off = int.from_bytes(data[10:14], "little")
    return data[off:off + 640 * 480 * 4]


def start_draining(proc):
    """Collects a process's stdout and stderr as they come; returns the two
    buffers and the reader threads."""
    out, err = bytearray(), bytearray()

    def drain(stream, into):
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                return
            into += chunk
    readers = [threading.Thread(target=drain, args=(proc.stdout, out)),
               threading.Thread(target=drain, args=(proc.stderr, err))]
    for t in readers:
        t.start()
    return out, err, readers


def shm_segments_of(pid):
    """The System V shared-memory segments that process pid made and that
    still exist (what ipcs -m lists), by id."""
    with open("/proc/sysvipc/shm") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    return [int(r[1]) for r in rows if len(r) > 4 and int(r[4]) == pid]


def memory_file_mappings(pid):
    """The mappings of the program's painting memory files that process pid
    (the X server) holds, as lines of its maps; none once it has gone."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return [line for line in f if "/memfd:avgblend-shm" in line]
    except FileNotFoundError:
        return []


def shared_memory_of(pid, server):
    """What is left of program pid's shared memory for painting: the System
    V segments it made and the X server's mappings of its memory files."""
    return shm_segments_of(pid) + memory_file_mappings(server.proc.pid)


def wait_for_no_shared_memory(pid, server, timeout=10):
    """The server lets go of a client's memory once it has seen the client
    go; True once nothing of pid's is left."""
    deadline = time.time() + timeout
    while shared_memory_of(pid, server) and time.time() < deadline:
        time.sleep(0.02)
    return not shared_memory_of(pid, server)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    w, h = map(int, parts[1].split())
    return w, h, parts[3]


# --- X server ---------------------------------------------------------------

class XServer:
    """A private Xvfb. With -noreset it stays up when its last client leaves:
    otherwise it starts itself over then, and a client that connects in that
    moment (the program once the chooser has gone) is turned away."""

    def __init__(self, screen="1280x1024x24"):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is not installed (apt-get install xvfb)")
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", screen,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def probe(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        r = subprocess.run(command(X11_PROBE, *args), env=env,
                           capture_output=True, timeout=30)
        if check and r.returncode != 0:
            raise AssertionError(f"x11_probe {args}: {r.stderr.decode()}")
        return r.stdout.decode()

    def find_window(self, timeout_ms=10000):
        return self.probe("find", TITLE, str(timeout_ms)).strip()

    def capture(self, window):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "shot.ppm")
            self.probe("capture", window, path)
            return read_ppm(path)

    def kill(self):
        """The server goes away at once, as when it crashes."""
        self.proc.kill()
        self.proc.wait()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# --- the program under test --------------------------------------------------

def no_display_env():
    """This environment without a display, X11 or Wayland."""
    return {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def answers_input(*paths):
    """The program's standard input that answers its prompts with paths."""
    return b"".join(os.fsencode(p) + b"\n" for p in paths)


class Run:
    """avgblend started with the given answers on standard input and, unless
    tty is False, a pseudo-terminal of its own as controlling terminal."""

    def __init__(self, answers, display=None, tty=True, cwd=None, user=None,
                 env_extra=None, stdin_tty=False, program=AVGBLEND):
        env = no_display_env()
        if display:
            env["DISPLAY"] = display
        if env_extra:
            env.update(env_extra)
        # None in env_extra takes a variable out.
        env = {k: v for k, v in env.items() if v is not None}
        self.master = self.slave = None
        if tty:
            self.master, self.slave = os.openpty()
        slave = self.slave

        def child_setup():
            # SIGQUIT and crashes leave no core files behind.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if slave is not None:
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)

        # With stdin_tty the terminal is standard input too, as when a person
        # starts the program from a shell: the file dialog is then used.
        stdin = slave if stdin_tty else subprocess.PIPE
        self.proc = subprocess.Popen(
            command(program), stdin=stdin, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=env, cwd=cwd, start_new_session=True,
            pass_fds=(slave,) if slave is not None else (),
            preexec_fn=child_setup)
        self.out, self.err, self.readers = start_draining(self.proc)
        if self.proc.stdin is not None:
            self.proc.stdin.write(answers_input(*answers))
            self.proc.stdin.close()

    def wait_for_output(self, needle, timeout=20, stream=None):
        """True once needle is in stdout (or in stream, say self.err): the
        two are drained apart, so one can run ahead of the other."""
        seen = self.out if stream is None else stream
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in seen:
                return True
            if self.proc.poll() is not None:
                # What it wrote last may still be in the pipe.
                for t in self.readers:
                    t.join(10)
                return needle in seen
            time.sleep(0.02)
        return False

    def press(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=20):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("avgblend did not end; it printed "
                                 f"{bytes(self.out)!r} {bytes(self.err)!r}")
        for t in self.readers:
            t.join(10)
        drop_emulator_lines(self.err)
        return status

    def terminal_modes(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        for t in self.readers:
            t.join(10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None
