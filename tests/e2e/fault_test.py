"""End-to-end faults while avgblend waits: the signals that end a program,
and the X server going away."""

import os
import signal
import sys
import termios
import time
import unittest

from e2e_test import WithX
from harness import (PROMPT, XServer, make_bmp, shared_memory_of,
                     wait_for_no_shared_memory)

LOST = "エラー：ディスプレイとの接続が切れました.\n".encode()


def fresh_terminal_modes():
    """What a new pseudo-terminal starts with: the program found its own
    terminal like this."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


class FaultTest(WithX):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A test run under nohup would hand the program an ignored SIGHUP,
        # which it rightly leaves ignored.
        for sig in (signal.SIGHUP, signal.SIGTERM):
            if signal.getsignal(sig) == signal.SIG_IGN:
                signal.signal(sig, signal.SIG_DFL)

    def start_waiting(self, **kw):
        """A run showing its window, once its terminal is in key mode."""
        data, _ = make_bmp(8, 2)
        path = self.files.write("f.bmp", data)
        run = self.start([path, path], **kw)
        self.assertTrue(run.wait_for_output(PROMPT), bytes(run.err))
        deadline = time.time() + 10
        while run.terminal_modes()[3] & (termios.ECHO | termios.ICANON):
            self.assertLess(time.time(), deadline, "echo never went off")
            time.sleep(0.02)
        return run

    def test_ending_signals_restore_the_terminal_and_end_by_the_signal(self):
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                    signal.SIGHUP):
            with self.subTest(signal=sig.name):
                run = self.start_waiting()
                os.kill(run.proc.pid, sig)
                # Killed by the signal itself, as its parent expects.
                self.assertEqual(run.finish(), -sig)
                self.assertEqual(run.terminal_modes(), fresh_terminal_modes())
                self.assertEqual(bytes(run.err), b"")

    def test_no_shared_memory_is_left_however_the_run_ends(self):
        # The window paints through one piece of shared memory, which must go
        # with the program whichever way it ends.
        for how in ("key", "close box", "SIGINT", "SIGTERM"):
            with self.subTest(end=how):
                run = self.start_waiting()
                window = self.x.find_window()
                pid = run.proc.pid
                self.assertEqual(len(shared_memory_of(pid, self.x)), 1)
                if how == "key":
                    run.press(b"k")
                    self.assertEqual(run.finish(), 0)
                elif how == "close box":
                    self.x.probe("close", window)
                    self.assertEqual(run.finish(), 0)
                else:
                    sig = getattr(signal, how)
                    os.kill(pid, sig)
                    self.assertEqual(run.finish(), -sig)
                self.assertTrue(wait_for_no_shared_memory(pid, self.x),
                                shared_memory_of(pid, self.x))
                self.assertEqual(bytes(run.err), b"")

    def test_lost_x_server_ends_the_wait_like_the_close_box(self):
        for how in ("killed", "shut down"):
            with self.subTest(server=how):
                x = XServer()
                try:
                    run = self.start_waiting(display=x.display)
                    x.find_window()
                    if how == "killed":
                        x.kill()
                    else:
                        x.stop()
                    self.assertEqual(run.finish(), 0)
                finally:
                    x.stop()
                self.assertTrue(bytes(run.out).endswith(PROMPT))
                self.assertEqual(bytes(run.err), LOST)
                self.assertEqual(shared_memory_of(run.proc.pid, x), [])
                self.assertEqual(run.terminal_modes(), fresh_terminal_modes())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
