"""Job control the way a person uses it: avgblend started from an interactive
bash on a terminal of its own, stopped with Ctrl-Z and brought back with fg,
or started in the background. One key must still end the wait, the
program must never be stopped for touching a terminal that is not its own,
and a mode the user sets while it is stopped is the one it leaves at exit."""

import fcntl
import os
import re
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from harness import (AVGBLEND, PROMPT, ProgramTest, make_bmp,
                     no_display_env, shell_command)


# bash reading lines without readline, so that the terminal's mode is the
# shell's own. It puts back the mode it had at fg once the job ends; dash
# leaves the terminal as the job left it.
BASH = ["bash", "--norc", "--noprofile", "--noediting", "-i"]
DASH = ["dash", "-i"]


class Shell:
    """An interactive shell on a fresh pseudo-terminal, with job control."""

    def __init__(self, cwd, argv=BASH):
        self.master, self.slave = os.openpty()
        env = no_display_env()
        env.update(PS1="$ ", TERM="dumb", HISTFILE="/dev/null")

        def child_setup():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            argv, stdin=self.slave, stdout=self.slave, stderr=self.slave,
            env=env, cwd=cwd, start_new_session=True, preexec_fn=child_setup)
        self.out = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.out += chunk

    def send(self, data):
        os.write(self.master, data)

    def wait_for(self, needle, start=0, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            at = self.out.find(needle, start)
            if at >= 0:
                return at + len(needle)
            time.sleep(0.02)
        raise AssertionError(f"no {needle!r} in {bytes(self.out)!r}")

    def wait_for_keys_mode(self, timeout=20):
        """Until the terminal is in the program's one-key mode, no echo."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            lflag = termios.tcgetattr(self.slave)[3]
            if not lflag & (termios.ECHO | termios.ICANON):
                return
            time.sleep(0.02)
        raise AssertionError(f"echo still on; terminal shows {bytes(self.out)!r}")

    def status_of_last(self, timeout=20):
        mark = len(self.out)
        self.send(b"echo status=$?\n")
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = re.search(rb"status=(\d+)", bytes(self.out[mark:]))
            if found:
                return found.group(1)
            time.sleep(0.02)
        raise AssertionError(f"no status in {bytes(self.out[mark:])!r}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            os.close(fd)
        self.reader.join(5)


class JobControlTest(ProgramTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="avgblend-jobs-")
        data, _ = make_bmp(8, 2)
        with open(os.path.join(self.dir, "a.bmp"), "wb") as f:
            f.write(data)
        with open(os.path.join(self.dir, "list"), "w") as f:
            f.write("a.bmp\na.bmp\n")
        self.shell = Shell(self.dir)
        self.shell.wait_for(b"$ ")

    def tearDown(self):
        self.shell.close()
        for name in ("a.bmp", "list"):
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def expect_running_in_background(self):
        sh = self.shell
        time.sleep(0.5)  # long enough for a stop by SIGTTOU to show
        mark = len(sh.out)
        sh.send(b"jobs\n")
        end = sh.wait_for(b"$ ", sh.wait_for(b"jobs", mark))
        listing = bytes(sh.out[mark:end])
        self.assertIn(b"Running", listing)
        self.assertNotIn(b"Stopped", listing)
        lflag = termios.tcgetattr(sh.slave)[3]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON,
                        "a background job must not change the terminal")

    def stop_with_ctrl_z(self):
        sh = self.shell
        mark = len(sh.out)
        sh.send(b"\x1a")
        sh.wait_for(b"Stopped", mark)
        lflag = termios.tcgetattr(sh.slave)[3]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON,
                        "the stopped program must leave the shell its mode")

    def expect_one_key_ends_it_after_fg(self, key):
        sh = self.shell
        # The shell shows the job's command line, the program's path in it,
        # which may hold the key's letter: the key's echo is looked for after.
        start = len(sh.out)
        sh.send(b"fg\n")
        sh.wait_for(b"list\r\n", sh.wait_for(b"fg\r\n", start))
        sh.wait_for_keys_mode()
        mark = len(sh.out)
        sh.send(key)
        sh.wait_for(b"$ ", mark)
        self.assertNotIn(key, bytes(sh.out[mark:]), "the key was echoed")
        self.assertEqual(sh.status_of_last(), b"0")

    def test_one_key_ends_the_wait_after_ctrl_z_and_fg(self):
        sh = self.shell
        sh.send(f"{shell_command(AVGBLEND)} < list\n".encode())
        sh.wait_for(PROMPT)
        sh.wait_for_keys_mode()
        self.stop_with_ctrl_z()
        sh.send(b"fg\n")
        sh.wait_for_keys_mode()
        # Stopped again and continued in the background, it leaves the
        # terminal alone until it is brought to the foreground.
        self.stop_with_ctrl_z()
        sh.send(b"bg\n")
        self.expect_running_in_background()
        self.expect_one_key_ends_it_after_fg(b"x")

    def test_a_mode_set_while_stopped_is_the_one_left_at_exit(self):
        self.shell.close()
        self.shell = sh = Shell(self.dir, DASH)
        sh.wait_for(b"$ ")
        sh.send(f"{shell_command(AVGBLEND)} < list\n".encode())
        sh.wait_for(PROMPT)
        sh.wait_for_keys_mode()
        self.stop_with_ctrl_z()
        self.assertTrue(termios.tcgetattr(sh.slave)[0] & termios.IXON)
        mark = len(sh.out)
        sh.send(b"stty -ixon\n")
        sh.wait_for(b"$ ", sh.wait_for(b"stty -ixon", mark))
        self.expect_one_key_ends_it_after_fg(b"k")
        self.assertFalse(termios.tcgetattr(sh.slave)[0] & termios.IXON,
                         "the mode set while the program was stopped is lost")

    def test_started_in_the_background_it_is_not_stopped(self):
        sh = self.shell
        # What the user goes on typing for the shell is the shell's: the
        # line is on the terminal, unfinished, before the program starts,
        # and a flush of what was typed ahead would take it.
        sh.send(f"{shell_command(AVGBLEND)} < list &\n".encode() +
                b"echo kept-$((6*7))")
        sh.wait_for(PROMPT)
        mark = len(sh.out)
        sh.send(b"\n")
        sh.wait_for(b"kept-42", mark)
        self.expect_running_in_background()
        self.expect_one_key_ends_it_after_fg(b"q")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
