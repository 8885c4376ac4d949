"""avgblend.exe under Wine, driven the way a user drives it: each file-open
dialog answered by typing a path and Enter, the bytes of standard output and
standard error checked as a Windows console program writes them (Shift_JIS,
CR LF), the window's picture compared pixel by pixel with the blend, and the
run ended with the close box, a cancelled dialog or a key typed into the
console window the program runs in.

Needs AVGBLEND_EXE (the program), X11_PROBE (tests/e2e/x11_probe built for
this machine) and WINEPREFIX (the tests' prefix, created on first use)."""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from wine import (Session, running_programs, stop_server,  # puts tests/e2e
                  unix_to_windows_path)                   # on the path
from harness import (SAMPLES, TITLE, ProgramTest, expected_rgb, make_bmp,
                     read_ppm, sample_pixels, start_draining)

AVGBLEND_EXE = os.environ.get("AVGBLEND_EXE", "avgblend.exe")
X11_PROBE = os.environ.get("X11_PROBE", "x11_probe")
PREFIX = os.environ.get("WINEPREFIX", "")
DIALOG_TITLE = "開く"  # "Open" in the Japanese Wine the tests run
FAIL = 255  # main returns -1


def console(text):
    """What the program writes for text: code page 932, CR LF line ends."""
    return text.replace("\n", "\r\n").encode("cp932")


def name_line(name):
    return console(f"ファイル名 = [{name}]\n")


def size_line(w, h):
    return console(f"ビットマップサイズ= {w} x {h}\n")


PROMPT = console("Enterキーを押せば終わります...")


class WineRun:
    """avgblend.exe started under Wine in the session, its two streams
    collected as they come. With launcher "wineconsole" it runs in a console
    window of Wine's own: its lines go to that window, the streams carry only
    Wine's diagnostics, and the exit status is the program's."""

    def __init__(self, session, launcher="wine", command=(AVGBLEND_EXE,)):
        self.session = session
        self.proc = subprocess.Popen(
            [launcher, *command], env=session.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        self.out, self.err, self.readers = start_draining(self.proc)
        self.dialogs = set()

    def probe(self, *args):
        return subprocess.run([X11_PROBE, *args], env=self.session.env,
                              capture_output=True, timeout=30)

    def find_window(self, title, skip=(), timeout=60):
        """A mapped window with this title, other than those in skip. The
        search walks Wine's windows while they come and go, so an X error
        in one walk just means another."""
        deadline = time.time() + timeout
        while time.time() < deadline and self.proc.poll() is None:
            r = self.probe("find", title, "500")
            found = r.stdout.decode().strip()
            if r.returncode == 0 and found not in skip:
                return found
            time.sleep(0.05)
        raise AssertionError(f"no window titled {title}; the program "
                             f"printed {bytes(self.out)!r} {bytes(self.err)!r}")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.session.env, check=True,
                       timeout=30)

    def click(self, window, x, y):
        """Raises window and clicks at x, y in it, which makes it Wine's
        active window (without a window manager Wine has no other way). No
        --sync: xdotool then waits for the pointer to move, some 15 s when
        it is already there, as it is at the same place in the next run;
        the server carries out the move before the click all the same."""
        self.xdotool("windowraise", window)
        self.xdotool("mousemove", "--window", window, str(x), str(y),
                     "click", "1")

    def window_size(self, window):
        props = self.probe("props", window).stdout.decode().split("\n")
        size = next(p for p in props if p.startswith("size="))
        return tuple(int(n) for n in size[len("size="):].split("x"))

    def answer_dialog(self, path, click=False):
        """Types path into the next file-open dialog and presses Enter, or
        presses Escape when path is None. With click, a click into the
        dialog first makes it Wine's active window again (Wine has no other
        way to activate a window without a window manager): into its empty
        bottom left corner, whatever the layout of Wine's version, and then
        the file name box's key (Alt+N) gives that box the keys."""
        dialog = self.find_window(DIALOG_TITLE, skip=self.dialogs)
        self.dialogs.add(dialog)
        if click:
            _, height = self.window_size(dialog)
            self.click(dialog, 4, height - 4)
        self.xdotool("windowfocus", "--sync", dialog)
        if click:
            self.xdotool("key", "alt+n")
        if path is None:
            self.xdotool("key", "Escape")
        else:
            self.xdotool("type", "--delay", "5", unix_to_windows_path(path))
            self.xdotool("key", "Return")

    def wait_for(self, ready, timeout=30):
        """Waits until ready() holds or the program has ended."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if ready():
                return True
            if self.proc.poll() is not None:
                # What it wrote last may still be in the pipe.
                for t in self.readers:
                    t.join(10)
                break
            time.sleep(0.02)
        return ready()

    def wait_for_output(self, needle, timeout=30):
        return self.wait_for(lambda: needle in self.out, timeout)

    def finish(self, timeout=30):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.close()
            raise AssertionError("avgblend.exe did not end; it printed "
                                 f"{bytes(self.out)!r} {bytes(self.err)!r}")
        for t in self.readers:
            t.join(10)
        return status

    def program_err(self):
        """Standard error without Wine's own diagnostics ("wine: ..."),
        which share the stream."""
        lines = bytes(self.err).splitlines(keepends=True)
        return b"".join(line for line in lines if not line.startswith(b"wine: "))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for t in self.readers:
            t.join(10)
        # What the launcher started (a console's program) can outlive it and
        # hold the streams open; closing a stream that is being read would
        # hang.
        if any(t.is_alive() for t in self.readers):
            stop_server(self.session.env)
            for t in self.readers:
                t.join(10)
        self.proc.stdout.close()
        self.proc.stderr.close()


class WineTest(ProgramTest):
    encoding = "cp932"  # what the program writes to a file or a pipe

    @classmethod
    def setUpClass(cls):
        if not PREFIX:
            raise RuntimeError("set WINEPREFIX to the tests' Wine prefix")
        cls.session = Session(PREFIX)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="avgblend-wine-")
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.close()
        shutil.rmtree(self.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def start(self, paths):
        """Starts the program and answers its dialogs with paths in turn
        (None cancels)."""
        run = WineRun(self.session)
        self.runs.append(run)
        size = console("ビットマップサイズ= ")
        for i, path in enumerate(paths):
            # The next dialog opens once the last file's lines are out.
            self.assertTrue(run.wait_for(lambda: run.out.count(size) == i),
                            bytes(run.out))
            run.answer_dialog(path)
        return run


class FullRunTest(WineTest):
    def check_window_shows_blend(self, run, w, h, p1, p2):
        self.assertTrue(run.wait_for_output(PROMPT), bytes(run.err))
        window = run.find_window(TITLE)
        props = run.probe("props", window).stdout.decode()
        # Wine's X window is the client area; frame and caption would be a
        # window manager's.
        self.assertIn(f"net_wm_name={TITLE}\n", props)
        self.assertIn(f"size={w}x{h}\n", props)
        with tempfile.TemporaryDirectory() as d:
            shot = os.path.join(d, "shot.ppm")
            self.assertEqual(run.probe("capture", window, shot).returncode, 0)
            cw, ch, rgb = read_ppm(shot)
        self.assertEqual((cw, ch), (w, h))
        want = expected_rgb(w, h, p1, p2)
        bad = [i // 3 for i in range(len(want)) if rgb[i] != want[i]]
        self.assertEqual(bad[:5], [], "pixels differ at these indices")
        return window

    def check_full_output(self, run, names, w, h):
        out = bytes(run.out)
        head = b"".join(name_line(n) + size_line(w, h) for n in names)
        self.assertTrue(out.startswith(head + b"counter= "), out)
        counter, rest = out[len(head) + 9:].split(b"\r\n", 1)
        self.assertTrue(counter.isdigit(), out)
        self.assertEqual(rest, PROMPT)
        self.assertEqual(run.program_err(), b"")

    def test_pixels_from_their_own_offsets_close_box_ends_with_zero(self):
        # Wider than the smallest window with a caption Windows allows. The
        # first has a 124-byte header with masks and a gap before the pixels,
        # the second a 40-byte header followed by masks.
        w, h = 160, 40
        data1, p1 = make_bmp(w, h, seed=3, info_size=124, compression=3,
                             gap=20)
        data2, p2 = make_bmp(w, h, seed=4, compression=3, masks_after=True)
        run = self.start([self.write("v5.bmp", data1),
                          self.write("photo.old.bmp", data2)])
        window = self.check_window_shows_blend(run, w, h, p1, p2)
        run.probe("cover", window)
        self.check_window_shows_blend(run, w, h, p1, p2)
        run.probe("close", window)
        self.assertEqual(run.finish(), 0)
        self.check_full_output(run, ["v5.bmp", "photo.old.bmp"], w, h)

    def test_sample_images(self):
        names = ["lake.bmp", "lights.bmp"]
        pix = [sample_pixels(n) for n in names]
        run = self.start([os.path.join(SAMPLES, n) for n in names])
        window = self.check_window_shows_blend(run, 640, 480, *pix)
        run.probe("close", window)
        self.assertEqual(run.finish(), 0)
        self.check_full_output(run, names, 640, 480)


class FailureTest(WineTest):
    def test_cancel_and_size_mismatch_end_with_minus_one(self):
        good, _ = make_bmp(8, 3)
        other, _ = make_bmp(12, 3)
        g = self.write("good.bmp", good)
        o = self.write("other.bmp", other)
        cases = [
            ("cancel first", [None], b"", b""),
            ("cancel second", [g, None], name_line("good.bmp") +
             size_line(8, 3), b""),
            ("sizes differ", [g, o], name_line("good.bmp") + size_line(8, 3) +
             name_line("other.bmp") + size_line(12, 3),
             console("エラー：画像のサイズが異なります.\n")),
        ]
        for label, answers, out, err in cases:
            with self.subTest(label):
                run = self.start(answers)
                self.assertEqual(run.finish(), FAIL)
                self.assertEqual(bytes(run.out), out)
                self.assertEqual(run.program_err(), err)


class CommandLineTest(WineTest):
    def test_help_and_version_answer_without_a_dialog(self):
        # A dialog would hold the run until finish() gives up on it.
        usage = (rb"usage: avgblend\.exe \[--help \| --version\]\r\n(.+\r\n)*"
                 rb".*README\.txt.*\r\n")
        version = rb"avgblend \d+\.\d+\.\d+\r\n"
        cases = [(["--help"], usage), (["--version"], version),
                 (["other", "--version"], version)]
        for args, expected in cases:
            with self.subTest(args=args):
                run = WineRun(self.session, command=(AVGBLEND_EXE, *args))
                self.runs.append(run)
                self.assertEqual(run.finish(), 0, bytes(run.err))
                self.assertRegex(bytes(run.out), b"^" + expected + b"$")
                self.assertEqual(run.program_err(), b"")


class ConsoleKeyTest(WineTest):
    """The program in a console window of Wine's own on the private X server,
    since only there do typed keys become console input; the keys are typed
    into that window with xdotool."""

    def start_in_console(self, paths, command=(AVGBLEND_EXE,)):
        run = WineRun(self.session, launcher="wineconsole", command=command)
        self.runs.append(run)
        for path in paths:
            run.answer_dialog(path)
        return run

    def mapped_windows(self, *search):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", *search],
                           env=self.session.env, capture_output=True,
                           timeout=30)
        return r.stdout.decode().split()

    def seen(self, run):
        """What is on the screen, for a failure message."""
        titles = []
        for window in self.mapped_windows("--name", ""):
            r = subprocess.run(["xdotool", "getwindowname", window],
                               env=self.session.env, capture_output=True,
                               timeout=30)
            titles.append(r.stdout.decode().strip())
        console = "running" if run.proc.poll() is None else "ended"
        programs = running_programs(self.session.prefix, "avgblend.exe")
        return (f"windows shown: {titles}; the console {console}; "
                f"avgblend.exe processes {programs}; Wine printed "
                f"{bytes(run.err)!r}")

    def console_window(self, run, timeout=30):
        """The one mapped window of Wine's console host."""
        deadline = time.time() + timeout
        while time.time() < deadline and run.proc.poll() is None:
            found = self.mapped_windows("--classname", "^conhost\\.exe$")
            if len(found) == 1:
                return found[0]
            time.sleep(0.1)
        self.fail("no single console window; " + self.seen(run))

    def focus_console(self, run):
        """Gives the console window the focus the way a user does, with a
        click into it. The image window took the focus when it opened and
        lies over the console; without a window manager Wine makes a window
        the active one on a click, not on the X focus alone."""
        console = self.console_window(run)
        run.click(console, 60, 60)
        run.xdotool("windowfocus", "--sync", console)

    def still_waiting(self, run):
        """The program's process is there and its window is up: a key now
        comes during the wait."""
        return (run.proc.poll() is None and
                running_programs(self.session.prefix, "avgblend.exe") and
                run.probe("find", TITLE, "0").returncode == 0)

    def status(self, run):
        """The exit status the console passes on from the program."""
        try:
            run.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.fail("avgblend.exe did not end; " + self.seen(run))
        return run.finish()

    def check_nothing_left(self, run):
        deadline = time.time() + 10
        while running_programs(self.session.prefix, "avgblend.exe"):
            if time.time() > deadline:
                self.fail("left running; " + self.seen(run))
            time.sleep(0.1)

    @contextlib.contextmanager
    def stopping_wine_on_failure(self):
        """Leaves nothing of a failed run for the next one."""
        try:
            yield
        except BaseException:
            stop_server(self.session.env)
            raise

    def check_key_ends_wait(self, paths, key, alone=()):
        run = self.start_in_console(paths)
        run.find_window(TITLE)
        self.focus_console(run)
        for modifier in alone:
            run.xdotool("key", modifier)
        if alone:
            time.sleep(1)  # time for a keystroke taken wrongly to end the run
        self.assertTrue(self.still_waiting(run),
                        "ended before the key; " + self.seen(run))
        run.xdotool("key", key)
        self.assertEqual(self.status(run), 0)
        self.check_nothing_left(run)

    def test_letter_enter_and_escape_each_end_the_wait_with_zero(self):
        data1, _ = make_bmp(160, 40, seed=5)
        data2, _ = make_bmp(160, 40, seed=6)
        paths = [self.write("one.bmp", data1), self.write("two.bmp", data2)]
        # A modifier pressed alone is no keystroke: the letter's run tries
        # two first.
        cases = [("letter", "x", ["Shift_L", "Control_L"]),
                 ("Enter", "Return", []),
                 ("Esc", "Escape", [])]
        for label, key, alone in cases:
            with self.subTest(label), self.stopping_wine_on_failure():
                self.check_key_ends_wait(paths, key, alone)

    def program_running(self):
        return bool(running_programs(self.session.prefix, "avgblend.exe"))

    def test_keys_typed_while_a_dialog_is_open_do_not_end_the_wait(self):
        data1, _ = make_bmp(160, 40, seed=7)
        data2, _ = make_bmp(160, 40, seed=8)
        paths = [self.write("one.bmp", data1), self.write("two.bmp", data2)]
        with self.stopping_wine_on_failure():
            run = self.start_in_console([])
            run.find_window(DIALOG_TITLE)
            self.focus_console(run)
            run.xdotool("type", "x")
            for path in paths:
                run.answer_dialog(path, click=True)
            run.find_window(TITLE)
            time.sleep(1)  # time for a key typed ahead to end the run
            self.assertTrue(self.still_waiting(run),
                            "the key typed ahead ended it; " + self.seen(run))
            self.focus_console(run)
            run.xdotool("key", "y")
            self.assertEqual(self.status(run), 0)

    def test_error_on_a_console_of_its_own_waits_for_a_key(self):
        # Started as a double click starts it: the console is the program's
        # alone, and it would close with the program and the message.
        not_bmp = self.write("not.bmp", b"PM" + bytes(60))
        with self.stopping_wine_on_failure():
            run = self.start_in_console([not_bmp])
            time.sleep(1)  # time for the run to end if it did not wait
            self.assertTrue(self.program_running(),
                            "ended without waiting; " + self.seen(run))
            # A key typed before the question is dropped; nothing outside
            # shows when the question is up, so a key each second.
            for _ in range(20):
                self.focus_console(run)
                run.xdotool("key", "x")
                if run.wait_for(lambda: not self.program_running(), 1):
                    break
            self.assertEqual(self.status(run), FAIL)
            self.check_nothing_left(run)

    def test_error_in_cmd_ends_at_once(self):
        # The console is cmd's too and stays open: no question.
        not_bmp = self.write("not.bmp", b"PM" + bytes(60))
        with self.stopping_wine_on_failure():
            run = self.start_in_console(
                [not_bmp], command=("cmd", "/c",
                                    unix_to_windows_path(AVGBLEND_EXE)))
            self.assertEqual(self.status(run), FAIL)
            self.check_nothing_left(run)

    def test_console_passes_on_the_programs_status(self):
        # A cancelled dialog ends the run with -1.
        with self.stopping_wine_on_failure():
            run = self.start_in_console([None])
            self.assertEqual(self.status(run), FAIL)
            self.check_nothing_left(run)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
