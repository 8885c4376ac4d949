"""avgblend.exe under Wine, driven the way a user drives it: each file-open
dialog answered by typing a path and Enter, the bytes of standard output and
standard error checked as a Windows console program writes them (Shift_JIS,
CR LF), the window's picture compared pixel by pixel with the blend, and the
run ended with the close box or a cancelled dialog.

Needs AVGBLEND_EXE (the program), X11_PROBE (tests/e2e/x11_probe built for
this machine) and WINEPREFIX (the tests' prefix, created on first use)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from wine import Session, unix_to_windows_path  # puts tests/e2e on the path
from harness import (SAMPLES, TITLE, expected_rgb, make_bmp, read_ppm,
                     sample_pixels, start_draining)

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
    collected as they come."""

    def __init__(self, session):
        self.session = session
        self.proc = subprocess.Popen(
            ["wine", AVGBLEND_EXE], env=session.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        self.out, self.err, self.readers = start_draining(self.proc)
        self.dialogs = set()

    def probe(self, *args):
        return subprocess.run([X11_PROBE, *args], env=self.session.env,
                              capture_output=True, timeout=30)

    def find_window(self, title, skip=(), timeout=30):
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

    def answer_dialog(self, path):
        """Types path into the next file-open dialog and presses Enter, or
        presses Escape when path is None."""
        dialog = self.find_window(DIALOG_TITLE, skip=self.dialogs)
        self.dialogs.add(dialog)
        self.xdotool("windowfocus", "--sync", dialog)
        if path is None:
            self.xdotool("key", "Escape")
        else:
            self.xdotool("type", "--delay", "5", unix_to_windows_path(path))
            self.xdotool("key", "Return")

    def wait_for(self, ready, timeout=30):
        """Waits until ready() holds or the program has ended."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if ready() or self.proc.poll() is not None:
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
        self.proc.stdout.close()
        self.proc.stderr.close()


class WineTest(unittest.TestCase):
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
