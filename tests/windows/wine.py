"""Runs Windows programs under Wine for the tests: one private prefix per
build tree, booted once, and a private X server for every session."""

import fcntl
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import XServer  # noqa: E402

BOOT_TIMEOUT = 240
READY_MARK = "avgblend-ready"


def wine_env(prefix, display):
    """The environment of a Windows program run by the tests: a Japanese
    system (ANSI and OEM code page 932), quiet Wine, no Mono or Gecko."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("WINE") and k not in ("LANG", "LANGUAGE")}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
               LC_ALL="ja_JP.UTF-8")
    return env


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


def ensure_prefix(prefix, env):
    """Creates the prefix on first use. A boot that did not finish leaves no
    mark, and the prefix is made again."""
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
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
