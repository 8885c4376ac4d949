#!/usr/bin/env python3
"""Runs one Windows program under Wine, for CTest (the cross builds'
CMAKE_CROSSCOMPILING_EMULATOR):

    wine_run.py PROGRAM.exe [ARGUMENTS...]

The prefix is $WINEPREFIX; it is created on first use. The program gets a
private X server and ends within $AVGBLEND_WINE_TIMEOUT seconds (240). Its
exit status is passed on."""

import os
import subprocess
import sys

from wine import Session


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        print("wine_run.py: set WINEPREFIX to the tests' prefix",
              file=sys.stderr)
        return 2
    timeout = float(os.environ.get("AVGBLEND_WINE_TIMEOUT", "240"))
    with Session(prefix) as session:
        try:
            return subprocess.run(["wine", *argv[1:]], env=session.env,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            print(f"wine_run.py: {argv[1]} did not end in {timeout:.0f} s",
                  file=sys.stderr)
            return 124


if __name__ == "__main__":
    sys.exit(main(sys.argv))
