"""End-to-end file names as people have them: spaces, non-ASCII characters,
leading dashes and shell syntax are opened as they are, whether the path
comes from a pipe or from the desktop's file chooser. A path that went
through a shell would run the commands in some of these names."""

import json
import os
import sys
import unittest

from e2e_test import WithX
from harness import PROMPT, make_bmp, name_line, size_line

NAMES = [
    " spaced  name .bmp",
    "-dash.bmp",
    "--help.bmp",
    "日本語の画像.bmp",
    "$(touch pwned) `touch pwned`; 'q' \"q\" |&>x.bmp",
    "- x .bmp",
]
SUBDIR = "dir with spaces/ディレクトリ"
# Names that would act on the terminal if printed as they are, each with the
# name line's text: control characters show as '?', and a backslash is an
# ordinary character of a Linux name.
HOSTILE = [
    ("\x1b]0;owned\x07t.bmp", "?]0;owned?t.bmp"),   # title change
    ("\x1b[2J\x1b[Hclear.bmp", "?[2J?[Hclear.bmp"),  # screen clear
    ("evil\rgood.bmp", "evil?good.bmp"),
    ("del\x7f.bmp", "del?.bmp"),
    ("c1\u009b2J.bmp", "c1?2J.bmp"),                  # CSI as UTF-8 C2 9B
    ("lone\udc9b2J.bmp", "lone?2J.bmp"),              # CSI as the byte 9B
    ("a\\b.bmp", "a\\b.bmp"),
    ("evil\u202egnp.bmp", "evil?gnp.bmp"),            # right-to-left override
    ("\u2067x\u2069.bmp", "?x?.bmp"),                 # isolate, its end
]


def zenity_args(cwd):
    """What zenity is asked, opening in the current directory."""
    return ["--file-selection", f"--filename={cwd}/", "--title=開く",
            "--file-filter=BMPファイル(*.bmp) | *.bmp"]


# Logs its arguments and answers the next path of its list, as zenity
# answers with the chosen file.
FAKE_ZENITY = """#!{python}
import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "calls"), "a", encoding="utf-8") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
with open(os.path.join(here, "calls"), encoding="utf-8") as f:
    n = len(f.readlines())
with open(os.path.join(here, "answers"), encoding="utf-8") as f:
    answers = f.read().split("\\n")
sys.stdout.write(answers[n - 1] + "\\n")
"""


class PathTest(WithX):
    def setUp(self):
        super().setUp()
        data, _ = make_bmp(8, 2)
        os.makedirs(os.path.join(self.files.dir, SUBDIR))
        for name in NAMES:
            self.files.write(name, data)
            self.files.write(os.path.join(SUBDIR, name), data)

    def expect_loaded(self, run, names):
        head = b"".join(name_line(n) + size_line(8, 2) for n in names)
        out = bytes(run.out)
        self.assertTrue(out.startswith(head + b"counter= "), out)
        self.assertTrue(out.endswith(PROMPT), out)
        self.assertFalse(os.path.exists(os.path.join(self.files.dir, "pwned")))

    def test_names_from_a_pipe_are_opened_as_they_are(self):
        full = [os.path.join(self.files.dir, SUBDIR, n) for n in NAMES]
        # Relative names first, a leading dash at the very start of the line.
        answers = NAMES + full
        for i in range(0, len(answers), 2):
            pair = answers[i:i + 2]
            with self.subTest(pair=pair):
                run = self.start(pair, display=None, tty=False,
                                 cwd=self.files.dir)
                self.assertEqual(run.finish(), 0, bytes(run.err))
                self.expect_loaded(run, [os.path.basename(p) for p in pair])

    def test_control_characters_in_names_never_reach_the_terminal(self):
        data, _ = make_bmp(8, 2)
        for name, shown in HOSTILE:
            with self.subTest(name=name):
                path = self.files.write(name, data)
                run = self.start([path, path], display=None, tty=False)
                self.assertEqual(run.finish(), 0, bytes(run.err))
                self.expect_loaded(run, [shown, shown])
                self.assertNotIn(b"\x1b", bytes(run.out) + bytes(run.err))
                # A missing file is refused with its path, shown the same way.
                missing = os.path.join(self.files.dir, "no " + name)
                run = self.start([missing], display=None, tty=False)
                self.assertEqual(run.finish(), 255)
                self.assertEqual(bytes(run.out), b"")
                err = "エラー：ファイルが見つかりません [{}].\n".format(
                    os.path.join(self.files.dir, "no " + shown)).encode()
                self.assertEqual(bytes(run.err), err)

    def test_names_from_the_file_chooser_are_opened_as_they_are(self):
        bin_dir = os.path.join(self.files.dir, "bin")
        os.mkdir(bin_dir)
        zenity = os.path.join(bin_dir, "zenity")
        with open(zenity, "w", encoding="utf-8") as f:
            f.write(FAKE_ZENITY.format(python=sys.executable))
        os.chmod(zenity, 0o755)
        paths = [os.path.join(self.files.dir, SUBDIR, n) for n in NAMES]
        with open(os.path.join(bin_dir, "answers"), "w",
                  encoding="utf-8") as f:
            f.write("\n".join(paths))
        env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin")}
        for i in range(0, len(paths), 2):
            pair = paths[i:i + 2]
            with self.subTest(pair=pair):
                run = self.start([], stdin_tty=True, env_extra=env,
                                 cwd=self.files.dir)
                self.assertTrue(run.wait_for_output(PROMPT), bytes(run.err))
                run.press(b"q")
                self.assertEqual(run.finish(), 0, bytes(run.err))
                self.assertEqual(bytes(run.err), b"")
                self.expect_loaded(run, [os.path.basename(p) for p in pair])
        with open(os.path.join(bin_dir, "calls"), encoding="utf-8") as f:
            calls = [json.loads(line) for line in f]
        self.assertEqual(calls, [zenity_args(self.files.dir)] * len(paths))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
