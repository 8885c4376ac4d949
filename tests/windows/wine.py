"""Runs Windows programs under Wine for the tests: one private prefix per
build tree, booted once, and a private X server for every session."""

import fcntl
import ntpath
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import XServer  # noqa: E402

BOOT_TIMEOUT = 240
READY_MARK = "avgblend-ready"


LOCALE = "ja_JP.UTF-8"
# A Western system instead (ANSI code page 1252, OEM 437): glibc's own
# C.UTF-8, which needs no compiling.
WESTERN_LOCALE = "C.UTF-8"


def locale_dir(prefix):
    return prefix + ".locale"


def wine_env(prefix, display):
    """The environment of a Windows program run by the tests: a Japanese
    system (ANSI and OEM code page 932), or the one AVGBLEND_WINE_LOCALE
    names, quiet Wine, no Mono or Gecko. The Unix side gets a private
    Japanese UTF-8 locale, so Wine can name files in any script. TMPDIR is
    left out: Wine 10 (Debian 13) crashes making a prefix whenever it is
    set, and Wine keeps its server's directory there, as in /tmp."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("WINE", "LC_")) and
           k not in ("LANG", "LANGUAGE", "LOCPATH", "TMPDIR")}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
               LOCPATH=locale_dir(prefix),
               LC_ALL=os.environ.get("AVGBLEND_WINE_LOCALE", LOCALE))
    return env


def make_locale(prefix):
    """Compiles the Japanese locale from the sources of Debian's locales
    package into a directory of our own (LOCPATH), leaving the system's
    locales alone."""
    path = os.path.join(locale_dir(prefix), LOCALE)
    if os.path.exists(os.path.join(path, "LC_CTYPE")):
        return
    source = "/usr/share/i18n/locales/ja_JP"
    if not os.path.exists(source):
        raise RuntimeError(f"{source} is missing (apt-get install locales)")
    os.makedirs(locale_dir(prefix), exist_ok=True)
    # localedef warns about the sources but writes the locale; success is
    # the locale's files being there.
    subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", path],
                   timeout=120, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if not os.path.exists(os.path.join(path, "LC_CTYPE")):
        raise RuntimeError(f"localedef could not make {path}")


def stop_server(env):
    """Ends every Wine process of the prefix, so the next session starts
    afresh on its own X server."""
    try:
        subprocess.run(["wineserver", "-k"], env=env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        pass


def keep_server_running(env):
    """Starts the prefix's wineserver for the session, with Wine's own
    services, their streams not the tests'. A server of Wine's default ends
    a few seconds after each program, and the services a program's start
    brings up hold its standard output and error open until then: each run
    read to its end would cost that wait and a new start of the services.
    This one stays up to half a minute after the last program, so one that
    a killed test left ends by itself; a session's own is stopped when the
    session ends."""
    # A server still there from a session that did not end is on an X
    # server that has gone.
    stop_server(env)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-p30"], env=env, timeout=30, check=True,
                   **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env,
                   timeout=BOOT_TIMEOUT, check=True, **quiet)


def ensure_prefix(prefix, env):
    """Creates the prefix on first use. A boot that did not finish leaves no
    mark, and the prefix is made again."""
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        make_locale(prefix)
        if os.path.exists(os.path.join(prefix, READY_MARK)):
            return
        shutil.rmtree(prefix, ignore_errors=True)
        for tool in ("wine", "wineboot", "wineserver"):
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is not installed "
                                   "(apt-get install wine wine64)")
        subprocess.run(["wineboot", "-i"], env=env, timeout=BOOT_TIMEOUT,
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, timeout=BOOT_TIMEOUT,
                       check=True)
        with open(os.path.join(prefix, READY_MARK), "w"):
            pass


class Session:
    """A private X server and the prefix's environment on it. Use it as a
    context manager; leaving it stops Wine and the X server."""

    def __init__(self, prefix):
        self.prefix = os.path.abspath(prefix)
        self.x = XServer()
        self.env = wine_env(self.prefix, self.x.display)
        try:
            ensure_prefix(self.prefix, self.env)
            keep_server_running(self.env)
        except BaseException:
            self.x.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        stop_server(self.env)
        self.x.stop()


def unix_to_windows_path(path):
    """The Z: drive path Wine shows for a Unix path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def running_programs(prefix, name):
    """The live processes of the prefix that run the Windows program name
    (its file name, in any case), as (pid, command line) pairs. Wine puts
    the program's Windows path first on the Unix command line; processes of
    other users and other prefixes are passed over."""
    mark = b"WINEPREFIX=" + os.fsencode(prefix)
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        program = ntpath.basename(args[0].decode(errors="replace").strip())
        if mark in environ and program.lower() == name.lower():
            found.append((int(pid),
                          b" ".join(args).decode(errors="replace").strip()))
    return found
