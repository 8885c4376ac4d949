#!/usr/bin/env python3
"""Peak resident memory of real avgblend runs on two 7680 x 4320 images.

The answers come from a pipe and there is no terminal, so a run loads,
blends, and ends its wait at the end of its input. The first run has no
display. The second shows its window on a private Xvfb, where
tools/window_probe waits for the picture, covers and uncovers the window
twice and waits for each repaint, before the input ends. Prints each peak
(the kernel's ru_maxrss for the process) beside the bound of the two
payloads, three planes and 16 MiB, and fails when one is above it. Not timed:
the speed is not what this is about.

usage: memory_peak.py [AVGBLEND [WINDOW_PROBE]]
       (default: build/avgblend and tools/window_probe beside it)
"""

import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "e2e"))
from harness import XServer  # noqa: E402

WIDTH, HEIGHT = 7680, 4320
PLANE = WIDTH * HEIGHT * 4
PAYLOAD = 40 + PLANE  # what the loader keeps: the info header and pixels
MIB = 1024 * 1024
BOUND = 2 * PAYLOAD + 3 * PLANE + 16 * MIB


def image_row(seed):
    """Every row of image `seed` is this one."""
    return bytes((i * 37 + seed * 101) & 0xFF for i in range(WIDTH * 4))


def write_bmp(path, seed):
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0, PLANE,
                       0, 0, 0, 0)
    header = struct.pack("<HIHHI", 0x4D42, 14 + PAYLOAD, 0, 0, 54)
    row = image_row(seed)
    with open(path, "wb") as f:
        f.write(header + info)
        for _ in range(HEIGHT):
            f.write(row)


def window_samples():
    """Points of the blend as x,y,RRGGBB for window_probe: neither black
    (the screen before the paint) nor white (the probe's cover), the
    bottom-right one last."""
    a, b = image_row(0), image_row(1)
    points = []
    for x in range(0, WIDTH, 997):
        blue, green, red = ((a[4 * x + c] >> 1) + (b[4 * x + c] >> 1)
                            for c in range(3))
        rgb = (red << 16) | (green << 8) | blue
        if rgb not in (0, 0xFFFFFF):
            points += [f"{x},0,{rgb:06x}", f"{x},{HEIGHT - 1},{rgb:06x}"]
    return points


def run(avgblend, paths, display=None, probe=None):
    """Status, output, errors and peak of one run. With a display, the input
    ends once the probe has seen the picture and its repaints."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    watcher = None
    if display:
        env["DISPLAY"] = display
        watcher = subprocess.Popen(
            [probe, "表示ウィンドウ", "2"] + window_samples(), env=env,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("window_probe did not start")
    # A new session has no controlling terminal: the wait ends with the
    # input instead of waiting for a key.
    proc = subprocess.Popen([avgblend], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, start_new_session=True)
    proc.stdin.write("".join(p + "\n" for p in paths).encode())
    proc.stdin.flush()
    seen = ""
    if watcher:
        seen, why = watcher.communicate(timeout=600)
        if watcher.returncode != 0:
            seen = why
    proc.stdin.close()
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    if watcher and "repaint_ms" not in seen:
        err += f"window_probe: {seen.strip()}".encode()
        status = 1
    return os.waitstatus_to_exitcode(status), out, err, usage.ru_maxrss * 1024


def check(label, result):
    status, out, err, peak = result
    size_line = f"ビットマップサイズ= {WIDTH} x {HEIGHT}\n".encode()
    if status != 0 or out.count(size_line) != 2 or b"counter= " not in out:
        print(f"memory-peak: the run {label} failed with status {status}: "
              f"{out!r} {err!r}", file=sys.stderr)
        return 1
    print(f"memory-peak: {label}: peak resident {peak / MIB:.1f} MiB of a "
          f"bound of {BOUND / MIB:.1f} MiB (payloads 2 x "
          f"{PAYLOAD / MIB:.1f} MiB, planes 3 x {PLANE / MIB:.1f} MiB, "
          f"16 MiB more)")
    if peak > BOUND:
        print(f"memory-peak: {label}: above the bound", file=sys.stderr)
        return 1
    return 0


def main():
    avgblend = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                               else "build/avgblend")
    probe = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                            os.path.join(os.path.dirname(avgblend), "tools",
                                         "window_probe"))
    if not os.access(probe, os.X_OK):
        print(f"memory-peak: {probe} is missing (it is built with avgblend)",
              file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="avgblend-memory-") as d:
        paths = [os.path.join(d, "a.bmp"), os.path.join(d, "b.bmp")]
        for seed, path in enumerate(paths):
            write_bmp(path, seed)
        failed = check("without a display", run(avgblend, paths))
        # A screen that holds the whole window.
        x = XServer(f"{WIDTH + 64}x{HEIGHT + 64}x24")
        try:
            failed |= check("with a display",
                            run(avgblend, paths, x.display, probe))
        finally:
            x.stop()
    return failed


if __name__ == "__main__":
    sys.exit(main())
