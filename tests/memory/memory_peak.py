#!/usr/bin/env python3
"""Peak resident memory of a real avgblend run on two 7680 x 4320 images.

The answers come from a pipe and there is neither a display nor a terminal,
so the run loads, blends, and ends its wait at the end of its input. Prints
the peak (the kernel's ru_maxrss for the process) beside the bound of the two
payloads, three planes and 16 MiB, and fails when the peak is above it. Not
timed: the blend's speed is not what this is about.

usage: memory_peak.py [AVGBLEND]   (default: build/avgblend)
"""

import os
import struct
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 7680, 4320
PLANE = WIDTH * HEIGHT * 4
PAYLOAD = 40 + PLANE  # what the loader keeps: the file less its 14 bytes
MIB = 1024 * 1024
BOUND = 2 * PAYLOAD + 3 * PLANE + 16 * MIB


def write_bmp(path, seed):
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0, PLANE,
                       0, 0, 0, 0)
    header = struct.pack("<HIHHI", 0x4D42, 14 + PAYLOAD, 0, 0, 54)
    row = bytes((i * 37 + seed * 101) & 0xFF for i in range(WIDTH * 4))
    with open(path, "wb") as f:
        f.write(header + info)
        for _ in range(HEIGHT):
            f.write(row)


def run(avgblend, paths):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # A new session has no controlling terminal: the wait ends with the
    # input instead of waiting for a key.
    proc = subprocess.Popen([avgblend], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, start_new_session=True)
    proc.stdin.write("".join(p + "\n" for p in paths).encode())
    proc.stdin.close()
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, out, err, usage.ru_maxrss * 1024


def main():
    avgblend = sys.argv[1] if len(sys.argv) > 1 else "build/avgblend"
    with tempfile.TemporaryDirectory(prefix="avgblend-memory-") as d:
        paths = [os.path.join(d, "a.bmp"), os.path.join(d, "b.bmp")]
        for seed, path in enumerate(paths):
            write_bmp(path, seed)
        status, out, err, peak = run(os.path.abspath(avgblend), paths)
    size_line = f"ビットマップサイズ= {WIDTH} x {HEIGHT}\n".encode()
    if status != 0 or out.count(size_line) != 2 or b"counter= " not in out:
        print(f"memory-peak: the run failed with status {status}: "
              f"{out!r} {err!r}", file=sys.stderr)
        return 1
    print(f"memory-peak: peak resident {peak / MIB:.1f} MiB of a bound of "
          f"{BOUND / MIB:.1f} MiB (payloads 2 x {PAYLOAD / MIB:.1f} MiB, "
          f"planes 3 x {PLANE / MIB:.1f} MiB, 16 MiB more)")
    if peak > BOUND:
        print("memory-peak: above the bound", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
