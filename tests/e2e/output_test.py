"""What the program's output looks like where it goes: a log of both streams
keeps the order in which lines were printed, the prompt's line is ended
once the wait is over on a terminal and left as it is in a pipe, and --help
and --version answer without asking for files."""

import fcntl
import os
import re
import select
import subprocess
import sys
import termios
import time
import unittest

from e2e_test import Files
from harness import (AVGBLEND, PROMPT, ProgramTest, answers_input, command,
                     drop_emulator_lines, make_bmp, name_line, no_display_env,
                     size_line)


class OutputTest(ProgramTest):
    def setUp(self):
        self.files = Files()
        self.addCleanup(self.files.remove)
        data, _ = make_bmp(8, 2)
        self.image = self.files.write("a.bmp", data)
        self.text = self.files.write("notes.txt", b"not a picture\n")

    def test_one_log_of_both_streams_keeps_the_order_of_its_lines(self):
        image_lines = name_line("a.bmp") + size_line(8, 2)
        cases = [
            ("a refused file", [self.text], 255,
             re.escape(name_line("notes.txt") +
                       "エラー：BMPフォーマットでは無い.\n".encode())),
            # No controlling terminal: the end of input ends the wait.
            ("no display", [self.image, self.image], 0,
             re.escape(image_lines * 2) + rb"counter= \d+\n" +
             "エラー：[^\n]*\n".encode() + re.escape(PROMPT)),
        ]
        for label, paths, status, expected in cases:
            with self.subTest(label):
                r = subprocess.run(
                    command(AVGBLEND), input=answers_input(*paths),
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    env=no_display_env(), start_new_session=True, timeout=60)
                log = bytearray(r.stdout)
                drop_emulator_lines(log)
                self.assertEqual(r.returncode, status, bytes(log))
                self.assertRegex(bytes(log), b"^" + expected + b"$")

    def test_help_and_version_answer_without_asking(self):
        usage = rb"usage: avgblend \[--help \| --version\]\n(.+\n)+"
        version = rb"avgblend \d+\.\d+\.\d+\n"
        cases = [(["--help"], usage), (["--version"], version),
                 (["other", "--version"], version)]
        for args, expected in cases:
            with self.subTest(args=args):
                r = subprocess.run(
                    command(AVGBLEND, *args), input=answers_input(self.image),
                    capture_output=True, env=no_display_env(),
                    start_new_session=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertRegex(r.stdout, b"^" + expected + b"$")
                self.assertEqual(r.stderr, b"")
        # Any other argument is ignored.
        r = subprocess.run(
            command(AVGBLEND, "--verbose", "x.bmp"),
            input=answers_input(self.image, self.image), capture_output=True,
            env=no_display_env(), start_new_session=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(name_line("a.bmp")), r.stdout)

    def run_with_key(self, stdout_on_terminal):
        """What a full run whose key comes from its terminal writes to its
        standard output, there or on a pipe."""
        master, slave = os.openpty()
        # Both ends stay open here: once its last holder has closed the
        # terminal, what is still on its way to the master may be lost.
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)

        def child_setup():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen(
            command(AVGBLEND), stdin=subprocess.PIPE,
            stdout=slave if stdout_on_terminal else subprocess.PIPE,
            stderr=subprocess.DEVNULL, env=no_display_env(),
            start_new_session=True, pass_fds=(slave,),
            preexec_fn=child_setup)
        proc.stdin.write(answers_input(self.image, self.image))
        proc.stdin.close()
        out = master if stdout_on_terminal else proc.stdout.fileno()
        seen = b""
        while PROMPT not in seen:
            ready, _, _ = select.select([out], [], [], 30)
            self.assertTrue(ready, seen)
            seen += os.read(out, 4096)
        # A key typed before the wait has turned echo off would show.
        deadline = time.time() + 30
        while termios.tcgetattr(slave)[3] & termios.ECHO:
            self.assertLess(time.time(), deadline, "echo stays on")
            time.sleep(0.01)
        os.write(master, b"q")
        proc.wait(30)
        # It has ended: what it wrote is there, or comes at once.
        while select.select([out], [], [], 0.5)[0]:
            chunk = os.read(out, 4096)
            if not chunk:
                break
            seen += chunk
        if not stdout_on_terminal:
            proc.stdout.close()
        self.assertEqual(proc.returncode, 0, seen)
        return seen

    def test_the_prompt_line_is_ended_on_a_terminal_alone(self):
        # The terminal turns a line end into a carriage return and one.
        self.assertTrue(
            self.run_with_key(stdout_on_terminal=True).endswith(
                PROMPT + b"\r\n"))
        self.assertTrue(
            self.run_with_key(stdout_on_terminal=False).endswith(
                b"\n" + PROMPT))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
