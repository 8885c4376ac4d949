"""End-to-end runs of avgblend: output bytes, exit status, the window's
picture and properties, and the ways a wait ends."""

import os
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

from harness import (ALLOC_FAULT, AVGBLEND, PROMPT, SAMPLES, TITLE,
                     ProgramTest, Run, XServer, expected_rgb, make_bmp,
                     name_line, sample_pixels, size_line)

FAIL = 255  # main returns -1


class Files:
    """A scratch directory of fixture images."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="avgblend-e2e-")
        os.chmod(self.dir, 0o755)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def remove(self):
        shutil.rmtree(self.dir)


class WithX(ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.x = XServer()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.files = Files()
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.close()
        self.files.remove()

    def start(self, answers, **kw):
        kw.setdefault("display", self.x.display)
        r = Run(answers, **kw)
        self.runs.append(r)
        return r


class FullRunTest(WithX):
    def wait_for_picture(self, window, want, timeout=10):
        """The window's contents once they are want, or when time is up: a
        repaint takes a moment after the window is shown or uncovered."""
        deadline = time.time() + timeout
        while True:
            shot = self.x.capture(window)
            if shot[2] == want or time.time() > deadline:
                return shot
            time.sleep(0.05)

    def check_window_shows_blend(self, run, w, h, p1, p2):
        self.assertTrue(run.wait_for_output(PROMPT), bytes(run.err))
        window = self.x.find_window()
        props = self.x.probe("props", window)
        self.assertIn(f"net_wm_name={TITLE}\n", props)
        self.assertIn(f"wm_name={TITLE}\n", props)
        self.assertIn(f"size={w}x{h}\n", props)
        self.assertIn(f"min={w}x{h}\n", props)
        self.assertIn(f"max={w}x{h}\n", props)
        want = expected_rgb(w, h, p1, p2)
        cw, ch, rgb = self.wait_for_picture(window, want)
        self.assertEqual((cw, ch), (w, h))
        bad = [i // 3 for i in range(len(want)) if rgb[i] != want[i]]
        self.assertEqual(bad[:5], [], "pixels differ at these indices")
        return window

    def test_plain_images_key_on_terminal_ends_with_zero(self):
        data1, p1 = make_bmp(16, 8, seed=1)
        data2, p2 = make_bmp(16, 8, seed=2)
        a = self.files.write("first.bmp", data1)
        b = self.files.write("photo.old.bmp", data2)
        run = self.start([a, b])
        self.check_window_shows_blend(run, 16, 8, p1, p2)
        self.assertFalse(run.terminal_modes()[3] & termios.ECHO,
                         "echo should be off while waiting")
        run.press(b"q")
        self.assertEqual(run.finish(), 0)
        out = bytes(run.out)
        head = (name_line("first.bmp") + size_line(16, 8) +
                name_line("photo.old.bmp") + size_line(16, 8))
        self.assertTrue(out.startswith(head + b"counter= "), out)
        counter = out[len(head) + 9:].split(b"\n")[0]
        self.assertTrue(counter.isdigit(), out)
        self.assertEqual(out[len(head) + 9 + len(counter):], b"\n" + PROMPT)
        self.assertEqual(bytes(run.err), b"")
        lflag = run.terminal_modes()[3]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON)

    def test_masks_header_with_pixels_elsewhere_and_close_box(self):
        # First a 124-byte header with masks and a gap before the pixels,
        # second a plain 40-byte header with masks after it.
        data1, p1 = make_bmp(12, 5, seed=3, info_size=124, compression=3,
                             gap=20)
        data2, p2 = make_bmp(12, 5, seed=4, compression=3, masks_after=True)
        run = self.start([self.files.write("v5.bmp", data1),
                          self.files.write("masks.bmp", data2)])
        window = self.check_window_shows_blend(run, 12, 5, p1, p2)
        self.x.probe("close", window)
        self.assertEqual(run.finish(), 0)
        self.assertEqual(bytes(run.err), b"")

    def test_sample_images_blend(self):
        names = ["lake.bmp", "lights.bmp"]
        pix = [sample_pixels(n) for n in names]
        run = self.start([os.path.join(SAMPLES, n) for n in names])
        self.check_window_shows_blend(run, 640, 480, pix[0], pix[1])
        run.press(b"\r")
        self.assertEqual(run.finish(), 0)

    def test_window_repaints_after_being_covered(self):
        data1, p1 = make_bmp(20, 10, seed=5)
        data2, p2 = make_bmp(20, 10, seed=6)
        run = self.start([self.files.write("a.bmp", data1),
                          self.files.write("b.bmp", data2)])
        window = self.check_window_shows_blend(run, 20, 10, p1, p2)
        # The window's background becomes the server's copy of the picture
        # once the program has been idle for a turn of its loop: from then
        # on, even while the program is stopped and cannot paint, an
        # uncovered part, or the whole window, shows the picture again at
        # once.
        deadline = time.time() + 10
        while True:
            os.kill(run.proc.pid, signal.SIGSTOP)
            try:
                self.x.probe("cover", window)
                _, _, shown = self.x.capture(window)
            finally:
                os.kill(run.proc.pid, signal.SIGCONT)
            if shown == expected_rgb(20, 10, p1, p2) or \
                    time.time() > deadline:
                break
            time.sleep(0.05)
        for part in ([], ["5", "3", "9", "4"]):
            with self.subTest(part=part):
                os.kill(run.proc.pid, signal.SIGSTOP)
                try:
                    self.x.probe("cover", window, *part)
                    _, _, shown = self.x.capture(window)
                finally:
                    os.kill(run.proc.pid, signal.SIGCONT)
                self.assertEqual(shown, expected_rgb(20, 10, p1, p2))
                self.check_window_shows_blend(run, 20, 10, p1, p2)
        run.press(b"x")
        self.assertEqual(run.finish(), 0)

    def test_any_single_key_ends_the_wait(self):
        keys = [b"a", b"\r", b"\x1b[A", b"\x1bOP", b"\x1b[15~", b"\x1b"]
        for key in keys:
            with self.subTest(key=key):
                data, _ = make_bmp(8, 2)
                path = self.files.write("k.bmp", data)
                run = self.start([path, path])
                self.assertTrue(run.wait_for_output(PROMPT))
                run.press(key)
                self.assertEqual(run.finish(), 0)

    def test_image_the_window_cannot_draw_is_reported_once(self):
        # The loader takes any compression field; the window draws only
        # BI_RGB and BI_BITFIELDS, and says so instead of staying blank.
        data, _ = make_bmp(8, 2, compression=4)
        path = self.files.write("jpeg.bmp", data)
        run = self.start([path, path])
        self.assertTrue(run.wait_for_output(PROMPT))
        self.x.probe("cover", self.x.find_window())  # paint it again
        run.press(b"k")
        self.assertEqual(run.finish(), 0)
        self.assertEqual(
            bytes(run.err).decode(),
            "エラー：この画像はウィンドウに描けません"
            "（8 x 2, 32 ビット, 圧縮形式 4）.\n")

    def test_image_without_pixels_finishes_at_once_and_says_so(self):
        # 54 bytes declaring 0 x 2147483647: the blend has nothing to do,
        # whatever the other side, and the empty window gets one line.
        for w, h in ((0, 2147483647), (0, 4), (8, 0)):
            with self.subTest(size=(w, h)):
                data, _ = make_bmp(w, h)
                path = self.files.write("empty.bmp", data)
                run = self.start([path, path])
                self.assertTrue(run.wait_for_output(PROMPT, timeout=30),
                                bytes(run.err))
                self.x.probe("cover", self.x.find_window())  # paint again
                run.press(b"k")
                self.assertEqual(run.finish(), 0)
                head = (name_line("empty.bmp") + size_line(w, h)) * 2
                self.assertTrue(bytes(run.out).startswith(head + b"counter= "))
                self.assertEqual(
                    bytes(run.err).decode(),
                    "エラー：画像に画素がないため、ウィンドウには何も表示されま"
                    f"せん（{w} x {h}）.\n")

    def test_window_destroyed_from_outside_ends_with_zero(self):
        data, _ = make_bmp(8, 2)
        path = self.files.write("d.bmp", data)
        run = self.start([path, path])
        self.assertTrue(run.wait_for_output(PROMPT))
        self.x.probe("destroy", self.x.find_window())
        self.assertEqual(run.finish(), 0)


class FailureTest(WithX):
    def expect(self, run, out, err):
        self.assertEqual(run.finish(), FAIL)
        self.assertEqual(bytes(run.out), out)
        self.assertEqual(bytes(run.err), err)

    def test_failures_print_their_message_and_end_with_minus_one(self):
        good, _ = make_bmp(8, 3)
        other, _ = make_bmp(12, 3)
        taller, _ = make_bmp(8, 4)
        bits24, _ = make_bmp(6, 3, bit_count=24)
        width6, _ = make_bmp(6, 3)
        g = self.files.write("good.bmp", good)
        cases = [
            ("cancel first", [""], b"", b""),
            ("cancel second", [g, ""], name_line("good.bmp") +
             size_line(8, 3), b""),
            ("not BMP", [self.files.write("x.bmp", b"GIF89a" + bytes(40))],
             name_line("x.bmp"), "エラー：BMPフォーマットでは無い.\n".encode()),
            ("ten bytes", [self.files.write("t.bmp", b"BM12345678")],
             name_line("t.bmp"), "エラー：ファイル読み込み.\n".encode()),
            ("24 bit", [self.files.write("c.bmp", bits24)],
             name_line("c.bmp"),
             "エラー：32ビット ビットッマプではない.\n".encode()),
            ("width", [g, self.files.write("w.bmp", width6)],
             name_line("good.bmp") + size_line(8, 3) + name_line("w.bmp"),
             "エラー：幅が4 バイトの整数倍でない.\n".encode()),
            ("sizes differ", [g, self.files.write("o.bmp", other)],
             name_line("good.bmp") + size_line(8, 3) + name_line("o.bmp") +
             size_line(12, 3), "エラー：画像のサイズが異なります.\n".encode()),
            ("heights differ", [g, self.files.write("h.bmp", taller)],
             name_line("good.bmp") + size_line(8, 3) + name_line("h.bmp") +
             size_line(8, 4), "エラー：画像のサイズが異なります.\n".encode()),
        ]
        for label, answers, out, err in cases:
            with self.subTest(label):
                self.expect(self.start(answers), out, err)

    def test_failed_allocations_end_with_their_message_and_minus_one(self):
        # A payload is the headers and the pixels, without the first file's
        # gap: the second's is 12 bytes larger, for its masks, so each
        # allocation has a size of its own to fail, which its message names.
        w, h = 44, 27
        plane = w * h * 4
        first, _ = make_bmp(w, h, gap=20)
        second, _ = make_bmp(w, h, compression=3, masks_after=True)
        answers = [self.files.write("a.bmp", first),
                   self.files.write("b.bmp", second)]
        head = name_line("a.bmp") + size_line(w, h) + name_line("b.bmp")
        cases = [
            ("first payload", 40 + plane, name_line("a.bmp"),
             f"エラー：メモリの確保に失敗({40 + plane} バイト).\n"),
            ("second payload", 52 + plane, head,
             f"エラー：メモリの確保に失敗({52 + plane} バイト).\n"),
            ("working area", 3 * plane, head + size_line(w, h),
             "エラー：作業領域のメモリ確保に失敗.\n"),
        ]
        for label, failing, out, err in cases:
            with self.subTest(label):
                fail = {"AVGBLEND_FAIL_BYTES": str(failing)}
                run = self.start(answers, program=ALLOC_FAULT, env_extra=fail)
                self.expect(run, out, err.encode())

    def test_file_that_cannot_be_opened(self):
        good, _ = make_bmp(8, 3)
        path = self.files.write("locked.bmp", good)
        os.chmod(path, 0)
        kw = {}
        if os.geteuid() == 0:
            # Root opens any file, so the program runs as nobody, from a copy
            # that nobody can reach wherever the build is (a home of mode
            # 0700, say).
            program = os.path.join(self.files.dir, "avgblend")
            shutil.copy(AVGBLEND, program)
            os.chmod(program, 0o755)
            kw = dict(program=program, user=65534, cwd=self.files.dir)
        run = self.start([path], **kw)
        self.expect(run, b"", "エラー：ファイルのオープンに失敗.\n".encode())


class NoDisplayTest(ProgramTest):
    def setUp(self):
        self.files = Files()
        data, _ = make_bmp(8, 2)
        self.path = self.files.write("n.bmp", data)

    def tearDown(self):
        self.files.remove()

    def test_key_still_ends_the_run_without_a_display(self):
        run = Run([self.path, self.path], display=None)
        try:
            self.assertTrue(run.wait_for_output(PROMPT), bytes(run.err))
            # The line goes out before the prompt, but through another pipe.
            self.assertTrue(run.wait_for_output(b"\n", stream=run.err))
            err = bytes(run.err).decode()
            self.assertEqual(err.count("\n"), 1, err)
            self.assertTrue(err.startswith("エラー：") and err.endswith(".\n"))
            run.press(b"k")
            self.assertEqual(run.finish(), 0)
        finally:
            run.close()

    def test_end_of_input_ends_the_wait_without_a_terminal(self):
        run = Run([self.path, self.path], display=None, tty=False)
        try:
            self.assertEqual(run.finish(), 0)
            self.assertTrue(bytes(run.out).endswith(PROMPT))
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
