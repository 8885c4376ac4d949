"""tools/install-packages decides whether it can install and how: as root,
through a sudo that works without asking or asks on this terminal, or not
at all, saying what to run. It runs here with stand-ins for dpkg-query,
dpkg, id, sudo and apt-get on its PATH, which log every call; each case
checks what it ran, its status and what it said."""

import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "install-packages")

# The real commands the script needs besides the stand-ins, and nothing
# else: no sudo, dpkg or apt-get of this machine's is ever reached.
TOOLS = ["bash", "grep", "sed", "fold", "tail", "mktemp", "rm", "env", "cat"]

# Each stand-in logs its name and arguments, one call a line; the sudo
# stand-in then runs what it was given, as a working sudo does.
STANDINS = {
    "id": r'''
log id "$@"
[ "$1" = -u ] && echo "$STANDIN_UID"
''',
    "dpkg-query": r'''
log dpkg-query "$@"
package=${!#}
if [ -f "$STANDIN_DIR/status/$package" ]; then
  printf %s "$(cat "$STANDIN_DIR/status/$package")"
else
  echo "dpkg-query: no packages found matching $package" >&2
  exit 1
fi
''',
    "dpkg": r'''
log dpkg "$@"
# A line at a time, as a writer the reader may leave behind.
[ "$1" = --print-foreign-architectures ] &&
  for arch in $STANDIN_ARCHES; do echo "$arch"; read -rt 0.05 <> <(:) || :; done
exit 0
''',
    "sudo": r'''
log sudo "$@"
case $STANDIN_SUDO:$1 in
  nopasswd:-n|nopasswd:-v) exit 0 ;;
  asks:-n) echo "sudo: a password is required" >&2; exit 1 ;;
  asks:-v) [ -t 0 ] || exit 1; exit 0 ;;  # the user types the password
  norights:-n|norights:-v) echo "Sorry, user may not run sudo." >&2; exit 1 ;;
  norights:*) exit 1 ;;
esac
exec "$@"
''',
    "apt-get": r'''
log apt-get "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" "$@"
if [ "$1" = install ] || [ "$2" = install ]; then
  [ -z "${STANDIN_APT_FAILS:-}" ] || { echo "E: Unable to fetch"; exit 100; }
  echo "Need to get 1,234 kB/2,345 kB of archives."
  echo "After this operation, 5,678 kB of additional disk space will be used."
  echo "0 upgraded, 3 newly installed, 0 to remove and 0 not upgraded."
fi
exit 0
''',
}

INSTALLED = "install ok installed"

# The first line of the no-sudo message, before it is folded.
CANNOT = ("without root or a sudo that works here they cannot be installed.")


class Machine:
    """A directory of stand-ins and the state they report: the packages'
    dpkg statuses, the foreign architectures, the user id and the sudo."""

    def __init__(self, statuses, arches="", uid=1000, sudo=None,
                 apt_fails=False):
        self.dir = tempfile.mkdtemp(prefix="avgblend-install-")
        self.bin = os.path.join(self.dir, "bin")
        self.tmp = os.path.join(self.dir, "tmp")
        self.log = os.path.join(self.dir, "calls")
        for d in (self.bin, self.tmp, os.path.join(self.dir, "status")):
            os.mkdir(d)
        for name, status in statuses.items():
            with open(os.path.join(self.dir, "status", name), "w") as f:
                f.write(status)
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        names = dict(STANDINS)
        if sudo is None:
            del names["sudo"]
        for name, body in names.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/bash\n"
                        'log() { echo "$*" >>"$STANDIN_DIR/calls"; }\n' + body)
            os.chmod(path, 0o755)
        self.env = {"PATH": self.bin, "TMPDIR": self.tmp, "LC_ALL": "C",
                    "STANDIN_DIR": self.dir, "STANDIN_UID": str(uid),
                    "STANDIN_ARCHES": arches, "STANDIN_SUDO": sudo or "",
                    "STANDIN_APT_FAILS": "1" if apt_fails else ""}

    def run(self, args, terminal=False):
        """Runs install-packages with args; on a terminal, standard input
        and standard error are a pseudo-terminal. Returns the status, the
        two streams and the calls the stand-ins saw."""
        command = [SCRIPT, *args]
        if terminal:
            master, slave = pty.openpty()
            proc = subprocess.Popen(command, env=self.env, stdin=slave,
                                    stdout=subprocess.PIPE, stderr=slave)
            os.close(slave)
            err = bytearray()

            def drain():
                while True:
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:
                        return
                    if not chunk:
                        return
                    err.extend(chunk)
            reader = threading.Thread(target=drain)
            reader.start()
            out = proc.stdout.read()
            proc.wait(30)
            reader.join(10)
            os.close(master)
            proc.stdout.close()
            err = bytes(err).replace(b"\r\n", b"\n")
        else:
            done = subprocess.run(command, env=self.env,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30)
            proc, out, err = done, done.stdout, done.stderr
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
        return proc.returncode, out.decode(), err.decode(), calls

    def left_in_tmp(self):
        return os.listdir(self.tmp)

    def close(self):
        shutil.rmtree(self.dir)


def queries(*packages):
    return ["dpkg-query -W -f=${Status} " + p for p in packages]


def installs(*packages, sudo=False):
    """The calls that update apt's lists and install packages, as root or
    through sudo (which the stand-in logs before running what it was
    given)."""
    listed = " ".join(packages)
    update = ["apt-get DEBIAN_FRONTEND= update -q"]
    install = ["apt-get DEBIAN_FRONTEND=noninteractive install -y -q " +
               listed] if packages else []
    if sudo:
        update = ["sudo apt-get update -q"] + update
        if packages:
            install = ["sudo env DEBIAN_FRONTEND=noninteractive apt-get "
                       "install -y -q " + listed] + install
    return update + install


class InstallPackagesTest(unittest.TestCase):
    def machine(self, *args, **kwargs):
        m = Machine(*args, **kwargs)
        self.addCleanup(m.close)
        return m

    def test_who_installs_what(self):
        missing = {"a-dev": INSTALLED, "b-dev": "unknown ok not-installed"}
        done = ["installing 1 Debian packages (log: *)",
                "installed 3 packages in all (2,345 kB downloaded, 5,678 kB "
                "more disk space)"]
        cases = [
            # label, uid, sudo, terminal, runs after the queries and id,
            # status, standard output
            ("root", 0, None, False, installs("b-dev"), 0, done),
            ("password-less sudo, no terminal", 1000, "nopasswd", False,
             ["sudo -n true"] + installs("b-dev", sudo=True), 0, done),
            ("password-less sudo on a terminal", 1000, "nopasswd", True,
             ["sudo -n true"] + installs("b-dev", sudo=True), 0, done),
            ("sudo that asks, on a terminal", 1000, "asks", True,
             ["sudo -n true", "sudo -v"] + installs("b-dev", sudo=True), 0,
             done),
            ("sudo that asks, no terminal", 1000, "asks", False,
             ["sudo -n true"], 1, []),
            ("sudo without rights, on a terminal", 1000, "norights", True,
             ["sudo -n true", "sudo -v"], 1, []),
            ("no sudo", 1000, None, False, [], 1, []),
            ("no sudo, on a terminal", 1000, None, True, [], 1, []),
        ]
        for label, uid, sudo, terminal, runs, status, out in cases:
            with self.subTest(label):
                m = self.machine(missing, uid=uid, sudo=sudo)
                got_status, got_out, err, calls = m.run(["a-dev", "b-dev"],
                                                        terminal)
                self.assertEqual(calls, queries("a-dev", "b-dev") +
                                 ["id -u"] + runs)
                self.assertEqual(got_status, status, err)
                self.assertEqual(len(got_out.splitlines()), len(out), got_out)
                for line, want in zip(got_out.splitlines(), out):
                    self.assertRegex(line, "^" + re.escape(want).replace(
                        r"\*", r"[^)]+") + "$")
                if status:
                    self.assertIn(CANNOT, " ".join(err.split()))
                    self.assertIn("  apt-get install -y b-dev\n", err)
                else:
                    self.assertEqual(err, "")
                self.assertEqual(m.left_in_tmp(), [])

    def test_what_counts_as_installed(self):
        # Only "ok installed" is installed: a package dpkg knows but has not
        # installed (removed, its files left, half there) is missing.
        statuses = [("installed", INSTALLED, False),
                    ("removed, its configuration kept",
                     "deinstall ok config-files", True),
                    ("known, never installed", "unknown ok not-installed", True),
                    ("unpacked, not configured", "install ok unpacked", True),
                    ("half installed", "install ok half-installed", True),
                    ("unknown to dpkg", None, True)]
        for label, status, missing in statuses:
            with self.subTest(label):
                m = self.machine({} if status is None else {"p": status}, uid=0)
                got_status, out, err, calls = m.run(["p"])
                self.assertEqual(got_status, 0, err)
                if missing:
                    self.assertEqual(calls, queries("p") + ["id -u"] +
                                     installs("p"))
                else:
                    self.assertEqual((calls, out, err), (queries("p"), "", ""))

    def test_architectures(self):
        cases = [
            # label, foreign architectures there, package status, runs after
            # the architectures' and packages' queries and id
            ("one missing", "arm64", INSTALLED,
             ["dpkg --add-architecture i386"] + installs()),
            ("both missing, a package too", "", "unknown ok not-installed",
             ["dpkg --add-architecture arm64", "dpkg --add-architecture i386"]
             + installs("p")),
            ("both there", "i386 arm64", INSTALLED, None),
        ]
        for label, arches, status, runs in cases:
            with self.subTest(label):
                m = self.machine({"p": status}, arches=arches, uid=0)
                got_status, out, err, calls = m.run(
                    ["--arch", "arm64", "--arch", "i386", "p"])
                self.assertEqual(got_status, 0, err)
                asked = ["dpkg --print-foreign-architectures"] * 2 + queries("p")
                if runs is None:
                    self.assertEqual((calls, out), (asked, ""))
                else:
                    self.assertEqual(calls, asked + ["id -u"] + runs)

    def test_the_message_says_what_to_run(self):
        m = self.machine({"p1": "deinstall ok config-files"}, arches="arm64")
        status, out, err, calls = m.run(
            ["--for", "./tools/test-all", "--arch", "arm64", "--arch", "i386",
             "p1", "p2"])
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertEqual(err, (
            "./tools/test-all: 2 Debian packages (and the architectures i386)"
            " are missing,\n"
            "and without root or a sudo that works here they cannot be"
            " installed.\n"
            "As root (or with sudo), run:\n"
            "  dpkg --add-architecture i386\n"
            "  apt-get update\n"
            "  apt-get install -y p1 p2\n"
            "Running ./tools/test-all as root also works: it installs them"
            " itself.\n"))
        self.assertNotIn("apt-get DEBIAN_FRONTEND", " ".join(calls))
        self.assertFalse(any(c.startswith("dpkg --add") for c in calls))

    def test_a_failed_install_shows_its_log_and_keeps_it(self):
        m = self.machine({}, uid=0, apt_fails=True)
        status, out, err, calls = m.run(["p"])
        self.assertEqual(status, 1)
        self.assertIn("E: Unable to fetch\n", err)
        log = re.search(r"installing failed; the whole log is (\S+)\n$", err)
        self.assertIsNotNone(log, err)
        self.assertEqual([os.path.join(m.tmp, name)
                          for name in m.left_in_tmp()], [log.group(1)])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
