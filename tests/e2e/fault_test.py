"""End-to-end faults while avgblend waits: the signals that end a program,
and the X server going away."""

import os
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest

from e2e_test import WithX
from harness import (PROMPT, X11_PROBE, XServer, command, make_bmp,
                     shared_memory_of, wait_for_no_shared_memory)

LOST = "エラー：ディスプレイとの接続が切れました.\n".encode()


def no_window_line(display):
    return ("エラー：ウィンドウを表示できません（ディスプレイ "
            f"\"{display}\" を開けません）.\n").encode()


def recv_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed early")
        data += chunk
    return data


class DroppingProxy:
    """Stands between the program and a real server on a TCP display of its
    own: passes the connection's setup through, then closes both ends at the
    program's first request, as a server going away while the display is
    opened."""

    def __init__(self, server):
        self.path = "/tmp/.X11-unix/X" + server.display.lstrip(":")
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        for number in range(100, 1000):
            try:
                self.listener.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        self.listener.listen(1)
        self.display = f"127.0.0.1:{number}"
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        client, _ = self.listener.accept()
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        upstream.connect(self.path)
        try:
            # The setup request (little-endian: xcb sends "l"), with its
            # padded authorization name and data.
            head = recv_exact(client, 12)
            name, data = struct.unpack("<HH", head[6:10])
            padded = (name + 3) // 4 * 4 + (data + 3) // 4 * 4
            upstream.sendall(head + recv_exact(client, padded))
            reply = recv_exact(upstream, 8)
            length = struct.unpack("<H", reply[6:8])[0]
            client.sendall(reply + recv_exact(upstream, length * 4))
            client.recv(1)
        finally:
            client.close()
            upstream.close()

    def close(self):
        self.listener.close()
        self.thread.join(10)


def fresh_terminal_modes():
    """What a new pseudo-terminal starts with: the program found its own
    terminal like this."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


class FaultTest(WithX):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A test run under nohup would hand the program an ignored SIGHUP,
        # which it rightly leaves ignored.
        for sig in (signal.SIGHUP, signal.SIGTERM):
            if signal.getsignal(sig) == signal.SIG_IGN:
                signal.signal(sig, signal.SIG_DFL)

    def start_waiting(self, **kw):
        """A run showing its window, once its terminal is in key mode."""
        data, _ = make_bmp(8, 2)
        path = self.files.write("f.bmp", data)
        run = self.start([path, path], **kw)
        self.assertTrue(run.wait_for_output(PROMPT), bytes(run.err))
        deadline = time.time() + 10
        while run.terminal_modes()[3] & (termios.ECHO | termios.ICANON):
            self.assertLess(time.time(), deadline, "echo never went off")
            time.sleep(0.02)
        return run

    def test_ending_signals_restore_the_terminal_and_end_by_the_signal(self):
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                    signal.SIGHUP):
            with self.subTest(signal=sig.name):
                run = self.start_waiting()
                os.kill(run.proc.pid, sig)
                # Killed by the signal itself, as its parent expects.
                self.assertEqual(run.finish(), -sig)
                self.assertEqual(run.terminal_modes(), fresh_terminal_modes())
                self.assertEqual(bytes(run.err), b"")

    def test_no_shared_memory_is_left_however_the_run_ends(self):
        # The window paints through one piece of shared memory, which must go
        # with the program whichever way it ends.
        for how in ("key", "close box", "SIGINT", "SIGTERM"):
            with self.subTest(end=how):
                run = self.start_waiting()
                window = self.x.find_window()
                pid = run.proc.pid
                self.assertEqual(len(shared_memory_of(pid, self.x)), 1)
                if how == "key":
                    run.press(b"k")
                    self.assertEqual(run.finish(), 0)
                elif how == "close box":
                    self.x.probe("close", window)
                    self.assertEqual(run.finish(), 0)
                else:
                    sig = getattr(signal, how)
                    os.kill(pid, sig)
                    self.assertEqual(run.finish(), -sig)
                self.assertTrue(wait_for_no_shared_memory(pid, self.x),
                                shared_memory_of(pid, self.x))
                self.assertEqual(bytes(run.err), b"")

    def test_connection_lost_at_each_stage_ends_with_zero(self):
        # A picture of a few bands, so that the first paint takes a moment.
        data, _ = make_bmp(640, 480)
        path = self.files.write("f.bmp", data)
        for stage in ("opening the display", "attaching shared memory",
                      "the first paint"):
            with self.subTest(stage=stage):
                x = XServer()
                proxy = probe = None
                try:
                    display = x.display
                    if stage == "opening the display":
                        proxy = DroppingProxy(x)
                        display = proxy.display
                    else:
                        # The server drops the program as soon as its window
                        # is made (it is then attaching the shared memory),
                        # or mapped (it is then painting).
                        probe = subprocess.Popen(
                            command(X11_PROBE, "kill-on",
                                    "create" if "attach" in stage else "map",
                                    "20000"),
                            env=dict(os.environ, DISPLAY=x.display),
                            stdout=subprocess.PIPE)
                        self.assertEqual(probe.stdout.readline(), b"ready\n")
                    run = self.start([path, path], display=display)
                    self.assertTrue(run.wait_for_output(PROMPT),
                                    bytes(run.err))
                    if proxy is not None:
                        # No window: a key still ends the wait.
                        run.press(b"k")
                        want = no_window_line(display)
                    else:
                        self.assertEqual(probe.wait(20), 0)
                        want = LOST
                    self.assertEqual(run.finish(), 0)
                    self.assertEqual(bytes(run.err), want)
                    self.assertTrue(bytes(run.out).endswith(PROMPT))
                    self.assertTrue(
                        wait_for_no_shared_memory(run.proc.pid, x),
                        shared_memory_of(run.proc.pid, x))
                finally:
                    if proxy is not None:
                        proxy.close()
                    if probe is not None:
                        if probe.poll() is None:
                            probe.kill()
                        probe.wait()
                        probe.stdout.close()
                    x.stop()

    def test_lost_x_server_ends_the_wait_like_the_close_box(self):
        for how in ("killed", "shut down"):
            with self.subTest(server=how):
                x = XServer()
                try:
                    run = self.start_waiting(display=x.display)
                    x.find_window()
                    if how == "killed":
                        x.kill()
                    else:
                        x.stop()
                    self.assertEqual(run.finish(), 0)
                finally:
                    x.stop()
                self.assertTrue(bytes(run.out).endswith(PROMPT))
                self.assertEqual(bytes(run.err), LOST)
                self.assertEqual(shared_memory_of(run.proc.pid, x), [])
                self.assertEqual(run.terminal_modes(), fresh_terminal_modes())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
