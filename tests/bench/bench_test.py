"""Runs avgblend-bench as a person does, on tiny sizes with one run each so
the suite stays fast: its option errors, its table, JSON and SVG, and its use
of avgblend's loader for real images."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BENCH = os.environ.get("AVGBLEND_BENCH", "avgblend-bench")
PEERS = ("libyuv", "opencv", "pixman")
RESULT_KEYS = {"kernel", "peer", "size", "threads", "ticks_median",
               "ticks_min", "ticks_per_byte", "gbps", "vs_roofline",
               "vs_best_peer", "verified"}
SVG = "{http://www.w3.org/2000/svg}"


def run(args):
    done = subprocess.run([BENCH] + args, capture_output=True, timeout=100)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def make_bmp(w, h, seed):
    pixels = bytes((i * 29 + seed * 71 + (i >> 5)) & 0xFF
                   for i in range(w * h * 4))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(pixels),
                       0, 0, 0, 0)
    header = struct.pack("<HIHHI", 0x4D42, 14 + 40 + len(pixels), 0, 0, 54)
    return header + info + pixels


class Files:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="bench-test-")

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class OptionsTest(unittest.TestCase):
    def test_bad_options_fail_with_one_clear_line(self):
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["--size"], "--size needs a value"),
            (["--size", "64"], "expected WIDTHxHEIGHT"),
            (["--size", "0x16"], "expected WIDTHxHEIGHT"),
            (["--size", "64x-4"], "expected WIDTHxHEIGHT"),
            (["--size", "62x16"], "multiple of 4"),
            (["--size=40000x40000"], "exceed 2 GiB"),
            (["--threads", "0"], "--threads 0: expected a number"),
            (["--threads", "4x"], "--threads 4x: expected a number"),
            (["--repeat", "-1"], "--repeat -1: expected a number"),
            (["--kernel", "avx9"], "--kernel avx9: no such kernel"),
            (["--json"], "--json needs a value"),
            (["only.bmp"], "give two images"),
            (["a.bmp", "b.bmp", "c.bmp"], "give two images"),
            (["a.bmp", "b.bmp", "--size", "64x64"], "--size is for synthetic"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertTrue(err.startswith("avgblend-bench: "), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(out, "")

    def test_help_prints_the_usage_and_succeeds(self):
        status, out, err = run(["--help"])
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("usage: avgblend-bench"), out)
        for option in ("--size", "--kernel", "--threads", "--repeat",
                       "--peers", "--json", "--plot"):
            self.assertIn(option, out)
        self.assertEqual(err, "")

    def test_unwritable_output_fails_before_measuring(self):
        status, out, err = run(["--size", "32x32", "--json",
                                "/nonexistent-dir/out.json"])
        self.assertEqual(status, 1)
        self.assertIn("cannot write /nonexistent-dir/out.json", err)
        self.assertNotIn("measuring", err)
        self.assertEqual(out, "")


class ReportsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = Files()
        cls.json_path = cls.files.path("out.json")
        cls.svg_path = cls.files.path("out.svg")
        cls.status, cls.out, cls.err = run(
            ["--size", "32x32", "--size=64x16", "--repeat", "1", "--peers",
             "--threads", "2", "--json", cls.json_path, "--plot",
             cls.svg_path])

    @classmethod
    def tearDownClass(cls):
        cls.files.remove()

    def test_run_succeeds_with_progress_on_stderr(self):
        self.assertEqual(self.status, 0, self.err)
        # Not a terminal: one line per size, no bar.
        self.assertIn("avgblend-bench: measuring 32x32 (1/2)\n", self.err)
        self.assertIn("avgblend-bench: measuring 64x16 (2/2)\n", self.err)
        self.assertNotIn("\r", self.err)

    def test_json_has_every_entry_with_the_listed_keys(self):
        with open(self.json_path) as f:
            report = json.load(f)
        self.assertGreater(report["tsc_hz"], 1e8)
        self.assertIsInstance(report["cpu"], str)
        self.assertIn(report["dispatch"]["isa"], ("byte", "sse2", "avx2"))
        self.assertGreater(report["dispatch"]["stream_above_bytes"], 0)
        results = report["results"]
        names = {r["kernel"] for r in results}
        self.assertTrue({"byte", "sse2", "sse2-stream", "roofline",
                         "roofline-stream"} <= names, names)
        for r in results:
            with self.subTest(kernel=r["kernel"], size=r["size"]):
                self.assertTrue(RESULT_KEYS <= r.keys(), r.keys())
                self.assertIn(r["size"], ("32x32", "64x16"))
                self.assertEqual(r["threads"], 2)
                self.assertGreaterEqual(r["ticks_median"], r["ticks_min"])
                self.assertGreater(r["ticks_min"], 0)
                self.assertGreater(r["gbps"], 0)
                if r["roofline"]:
                    self.assertIsNone(r["verified"])
                    self.assertLessEqual(r["vs_roofline"], 1.0)
                else:
                    self.assertIs(r["verified"], True)
                if not r["peer"] and not r["roofline"]:
                    self.assertEqual(r["max_diff"], 0)
        # Each size has one roofline at exactly 1: the faster of the two.
        for size in ("32x32", "64x16"):
            best = max(r["vs_roofline"] for r in results
                       if r["roofline"] and r["size"] == size)
            self.assertAlmostEqual(best, 1.0)

    def test_every_peer_is_measured_or_reported_absent(self):
        with open(self.json_path) as f:
            report = json.load(f)
        measured = {r["kernel"] for r in report["results"] if r["peer"]}
        for peer in PEERS:
            with self.subTest(peer=peer):
                absent = [n for n in report["not_run"] if n.startswith(
                    "not run: " + peer)]
                self.assertTrue((peer in measured) != bool(absent),
                                (measured, report["not_run"]))
                if absent:
                    self.assertIn(absent[0], self.out)
                else:
                    self.assertLessEqual(
                        max(r["max_diff"] for r in report["results"]
                            if r["kernel"] == peer), 1)
        if measured:
            self.assertTrue(all(r["vs_best_peer"] is not None
                                for r in report["results"]))

    def test_table_lists_each_result_once(self):
        with open(self.json_path) as f:
            results = json.load(f)["results"]
        rows = [line for line in self.out.splitlines()
                if line.split() and line.split()[-1] in ("exact", "-", "(rgb)")
                or " max diff " in line]
        self.assertEqual(len(rows), len(results), self.out)
        self.assertIn("TSC", self.out.splitlines()[0])
        self.assertEqual(self.out.count("32x32 "), 1)

    def test_plot_is_an_svg_with_a_line_per_entry_and_labelled_axes(self):
        with open(self.json_path) as f:
            names = {r["kernel"] for r in json.load(f)["results"]}
        root = ET.parse(self.svg_path).getroot()
        self.assertEqual(root.tag, SVG + "svg")
        lines = {p.find(SVG + "title").text: p.get("points")
                 for p in root.iter(SVG + "polyline")}
        self.assertEqual(set(lines), names)
        for name, points in lines.items():
            self.assertEqual(len(points.split()), 2, name)
        texts = " ".join(t.text or "" for t in root.iter(SVG + "text"))
        self.assertIn("working set", texts)
        self.assertIn("ticks per result byte", texts)
        for name in names:
            self.assertIn(name, texts)


class ImagesTest(unittest.TestCase):
    def setUp(self):
        self.files = Files()
        self.a = self.files.write("photo.old.bmp", make_bmp(16, 8, 1))
        self.b = self.files.write("b.bmp", make_bmp(16, 8, 2))

    def tearDown(self):
        self.files.remove()

    def test_images_are_loaded_with_avgblends_messages_and_measured(self):
        status, out, err = run([self.a, self.b, "--kernel", "sse2",
                                "--repeat", "1"])
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith(
            "ファイル名 = [photo.old.bmp]\nビットマップサイズ= 16 x 8\n"
            "ファイル名 = [b.bmp]\nビットマップサイズ= 16 x 8\n"), out)
        rows = [line.split() for line in out.splitlines() if " exact" in line]
        self.assertEqual([row[0] for row in rows], ["16x8"])
        self.assertEqual(rows[0][3], "sse2")

    def test_loader_failures_end_the_run_with_status_1(self):
        not_bmp = self.files.write("notes.txt", b"hello, this is no bitmap")
        other = self.files.write("c.bmp", make_bmp(16, 4, 3))
        json_path = self.files.path("out.json")
        cases = [
            ([self.a, not_bmp], "エラー：BMPフォーマットでは無い.\n"),
            ([self.a, self.files.path("missing.bmp")],
             "エラー：ファイルのオープンに失敗.\n"),
            ([self.a, other], "エラー：画像のサイズが異なります.\n"),
        ]
        for args, message in cases:
            with self.subTest(message=message):
                status, out, err = run(args + ["--json", json_path])
                self.assertEqual(status, 1)
                self.assertEqual(err, message)
                self.assertNotIn("TSC", out)
                self.assertFalse(os.path.exists(json_path))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
