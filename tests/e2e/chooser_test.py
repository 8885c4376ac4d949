"""End-to-end with the desktop's real chooser: zenity as installed, on a
private X server, answered the way a person does (the location typed into
the dialog), in the POSIX locale of a login without LANG, where zenity
refuses the program's Japanese title unless it is started under a UTF-8
locale. A name typed without a directory is taken from the folder the
dialog shows, so the run also says that it opens in the current directory."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_test import WithX
from harness import PROMPT, make_bmp, name_line, size_line

DIALOG_TITLE = "開く"
LOCALE_VARIABLES = ["LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"]


class RealChooserTest(WithX):
    def setUp(self):
        missing = [p for p in ("zenity", "xdotool") if not shutil.which(p)]
        if missing:
            self.skipTest(" and ".join(missing) + " not installed")
        super().setUp()
        # Gtk keeps its recent files and settings under the home directory.
        self.home = tempfile.mkdtemp(prefix="avgblend-chooser-home-")
        self.addCleanup(shutil.rmtree, self.home)

    def xdotool(self, *args):
        return subprocess.run(
            ["xdotool", *args], env=dict(os.environ, DISPLAY=self.x.display),
            capture_output=True, text=True, timeout=30).stdout.split()

    def dialog(self, run, timeout=30):
        """The id of the shown dialog window."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name",
                                 f"^{DIALOG_TITLE}$")
            if found:
                return found[0]
            time.sleep(0.1)
        self.fail(f"no dialog titled {DIALOG_TITLE}: {bytes(run.out)!r} "
                  f"{bytes(run.err)!r}")

    def location(self):
        """The text of the dialog's focused entry, copied to the clipboard
        and read back, or None when the copy did not arrive."""
        self.xdotool("key", "ctrl+a", "ctrl+c")
        r = self.x.probe("clipboard", "2000", check=False)
        return r if r else None

    def answer(self, run, name, expected, attempts=20):
        """Types name into the dialog's location and presses Return once the
        location holds all of it: keys sent while Gtk is still setting the
        dialog up are lost, and a part of the name would be refused."""
        for _ in range(attempts):
            window = self.dialog(run)
            self.xdotool("windowfocus", "--sync", window)
            self.xdotool("key", "ctrl+l", "ctrl+a")
            self.xdotool("type", "--delay", "10", name)
            if self.location() != name:
                time.sleep(0.2)
                continue
            self.xdotool("key", "Return")
            if run.wait_for_output(expected, timeout=30):
                return
        self.fail(f"the dialog did not take {name}: {bytes(run.out)!r} "
                  f"{bytes(run.err)!r}")

    def test_the_dialog_appears_in_the_posix_locale(self):
        data, _ = make_bmp(8, 2)
        for name in ("a.bmp", "b.bmp"):
            self.files.write(name, data)
        env = {v: None for v in LOCALE_VARIABLES}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.home,
                   XDG_DATA_HOME=self.home, XDG_CACHE_HOME=self.home)
        run = self.start([], stdin_tty=True, env_extra=env,
                         cwd=self.files.dir)
        # Each dialog in turn: the second is started once the first image
        # is loaded (and its window may get the first one's id).
        head = b""
        for name in ("a.bmp", "b.bmp"):
            head += name_line(name) + size_line(8, 2)
            self.answer(run, name, head)
        self.assertTrue(run.wait_for_output(PROMPT, timeout=30),
                        bytes(run.out) + bytes(run.err))
        run.press(b"q")
        self.assertEqual(run.finish(), 0, bytes(run.err))
        self.assertEqual(bytes(run.err).decode(errors="replace"), "")
        self.assertTrue(bytes(run.out).startswith(head + b"counter= "),
                        bytes(run.out))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
