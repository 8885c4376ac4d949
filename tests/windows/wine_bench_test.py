"""avgblend-bench.exe under Wine, on tiny sizes with few runs: its option
errors, a sweep in which every kernel this CPU runs is checked against the
byte loop, the report's keys (those of the Linux build, from its test), the
host as the system describes it, and its use of avgblend's loader.

Needs AVGBLEND_BENCH_EXE (the program), AVGBLEND_VERSION and WINEPREFIX
(the tests' prefix, created on first use)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

# wine puts tests/e2e on the path.
from wine import LOCALE, WESTERN_LOCALE, Session, unix_to_windows_path

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "bench"))
from bench_test import (BAD_OPTIONS, PEERS, SVG, count_cores,  # noqa: E402
                        key_differences, make_bmp, meminfo_total,
                        sysfs_caches, table_rows)

BENCH_EXE = os.environ.get("AVGBLEND_BENCH_EXE", "avgblend-bench.exe")
CONSOLE_HOST = os.environ.get("CONSOLE_HOST", "console_host.exe")
VERSION = os.environ.get("AVGBLEND_VERSION", "")
PREFIX = os.environ.get("WINEPREFIX", "")


def console(text):
    """What the program writes for text: code page 932, CR LF line ends."""
    return text.replace("\n", "\r\n").encode("cp932")


def cpu_flags():
    """This machine's CPU flags; Linux, under Wine, saves the YMM and ZMM
    registers whenever the CPU has them."""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                return set(line.split()[2:])
    return set()


class BenchUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PREFIX:
            raise RuntimeError("set WINEPREFIX to the tests' Wine prefix")
        cls.session = Session(PREFIX)
        cls.dir = tempfile.mkdtemp(prefix="avgblend-bench-wine-")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    @classmethod
    def run_bench(cls, args, locale=None):
        """Status, standard output and standard error (without Wine's own
        "wine: " lines), as bytes; on the system of locale if given."""
        env = dict(cls.session.env, LC_ALL=locale or cls.session.env["LC_ALL"])
        done = subprocess.run(["wine", BENCH_EXE, *args], env=env,
                              cwd=cls.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        err = b"".join(line for line in done.stderr.splitlines(keepends=True)
                       if not line.startswith(b"wine: "))
        return done.returncode, done.stdout, err


class OptionsTest(BenchUnderWine):
    def test_bad_options_fail_with_one_clear_line(self):
        for args, message in BAD_OPTIONS:
            with self.subTest(args=args):
                status, out, err = self.run_bench(args)
                self.assertEqual(status, 1, err)
                self.assertIn(message.encode(), err)
                self.assertTrue(err.startswith(b"avgblend-bench: "), err)
                self.assertTrue(err.endswith(b"\r\n"), err)
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertEqual(out, b"")

    def test_help_and_version_succeed(self):
        status, out, err = self.run_bench(["--help"])
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.startswith(b"usage: avgblend-bench"), out)
        status, out, err = self.run_bench(["--version"])
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out, console("avgblend-bench %s\n" % VERSION))


class SweepTest(BenchUnderWine):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.status, out, err = cls.run_bench(
            ["--size", "32x32", "--size=64x16", "--repeat", "2", "--peers",
             "--threads", "2", "--json",
             unix_to_windows_path(cls.path("out.json")), "--plot",
             unix_to_windows_path(cls.path("out.svg"))])
        cls.out = out.decode()
        cls.err = err.decode()
        with open(cls.path("out.json")) as f:
            cls.report = json.load(f)

    def test_every_kernel_this_cpu_runs_is_verified(self):
        self.assertEqual(self.status, 0, self.err)
        self.assertIn("avgblend-bench: measuring 32x32 (1/2)\r\n", self.err)
        self.assertIn("avgblend-bench: measuring 64x16 (2/2)\r\n", self.err)
        ours = {"byte", "sse2", "sse2-stream"}
        widest = "sse2"
        for isa, flags in (("avx2", {"avx2"}),
                           ("avx512", {"avx512f", "avx512bw"})):
            if flags <= cpu_flags():
                ours |= {isa, isa + "-stream"}
                widest = isa
            else:
                self.assertIn("not run: %s (this CPU lacks %s)" % (isa, isa),
                              self.report["not_run"])
        self.assertEqual(self.report["dispatch"]["isa"], widest)
        self.assertEqual(self.report["port_limit"]["isa"], widest)
        results = self.report["results"]
        names = {r["kernel"] for r in results}
        self.assertEqual(names, ours | {"dispatch", "roofline",
                                        "roofline-stream"})
        for r in results:
            with self.subTest(kernel=r["kernel"], size=r["size"]):
                self.assertEqual(r["threads"], 2)
                self.assertGreater(r["ticks_min"], 0)
                self.assertEqual(len(r["runs"]), 2)
                if r["roofline"]:
                    self.assertIsNone(r["verified"])
                else:
                    self.assertIs(r["verified"], True)
                    self.assertEqual(r["max_diff"], 0)
        # The table says the same: one row per result, ours exact.
        rows = [row for row in table_rows(self.out)
                if row["kernel"] not in
                ("port-limit", "port-nominal", "memory-limit")]
        self.assertEqual([(r["size"], r["kernel"]) for r in rows],
                         [(r["size"], r["kernel"]) for r in results])
        for row, r in zip(rows, results):
            if r["kernel"] != "dispatch":
                self.assertEqual(row["check"],
                                 "-" if r["roofline"] else "exact")
        self.assertIn("calibrated against QueryPerformanceCounter",
                      self.out.splitlines()[1])

    def test_report_has_the_linux_builds_keys(self):
        self.assertEqual(key_differences(self.report), [])
        self.assertEqual(self.report["version"], VERSION)

    def test_host_is_described_as_the_system_sees_it(self):
        host = self.report["host"]
        self.assertEqual(host["logical_cpus"], os.cpu_count())
        self.assertEqual(host["cores"], count_cores())
        # Wine hands on what Linux lists.
        self.assertEqual(host["caches"], sysfs_caches())
        self.assertGreater(host["tsc_hz"], 1e8)
        self.assertLess(host["tsc_hz"], 1e10)
        # No load average on Windows: the CPUs busy over a short span.
        load = self.report["load"]
        self.assertEqual(load["how"],
                         "CPUs busy over 250 ms, from GetSystemTimes")
        for when in ("before", "after"):
            self.assertGreaterEqual(load[when], 0)
            self.assertLessEqual(load[when], os.cpu_count() + 0.5)
        self.assertAlmostEqual(host["memory_bytes"], meminfo_total(),
                               delta=meminfo_total() / 100)
        self.assertRegex(host["os"], r"^Windows \d+\.\d+ build \d+$")
        self.assertTrue(host["kernel"].startswith(
            "Linux %s (Wine " % os.uname().release), host["kernel"])

    def test_compare_reads_the_report_back_by_its_windows_path(self):
        path = unix_to_windows_path(self.path("out.json"))
        status, out, err = self.run_bench(["--compare", path, path])
        self.assertEqual((status, err), (0, b""))
        text = out.decode()
        self.assertIn("A %s: avgblend-bench %s" % (path, VERSION),
                      " ".join(text.split()))
        self.assertIn("Measured alike: ", text)
        self.assertIn("\r\n32x32 ", text)
        self.assertTrue(text.endswith(" over all sizes A by 1.00x.\r\n"),
                        text)

    def test_peers_are_listed_as_not_built(self):
        notes = self.report["not_run"]
        for peer in PEERS:
            with self.subTest(peer=peer):
                (note,) = [n for n in notes
                           if n.startswith("not run: " + peer + " (")]
                self.assertTrue(
                    note.endswith(": the peers are not built for Windows"),
                    note)
                # Wrapped to 80 columns.
                self.assertIn(" ".join(note.split()), " ".join(self.out.split()))
        self.assertFalse(any(r["peer"] for r in self.report["results"]))

    def test_plot_has_a_line_per_entry(self):
        names = {r["kernel"] for r in self.report["results"]}
        root = ET.parse(self.path("out.svg")).getroot()
        self.assertEqual(root.tag, SVG + "svg")
        lines = {p.find(SVG + "title").text
                 for p in root.iter(SVG + "polyline")}
        self.assertEqual(lines, names)


class PinTest(BenchUnderWine):
    def test_pin_binds_a_thread_to_each_cpu_and_names_them(self):
        path = self.path("pinned.json")
        status, out, err = self.run_bench(
            ["--pin", "--threads", "2", "--size", "256x256", "--kernel",
             "sse2", "--repeat", "1", "--json", unix_to_windows_path(path)])
        self.assertEqual(status, 0, err)
        with open(path) as f:
            cpus = json.load(f)["pinned_cpus"]
        # The two lowest CPUs of the process's mask, the caller's first.
        self.assertEqual(len(cpus), 2)
        self.assertLess(cpus[0], cpus[1])
        self.assertIn("pinned: a thread a CPU, this one (the threaded "
                      "driver's caller) to CPU %d, the workers to %d." %
                      tuple(cpus), " ".join(out.decode().split()))


class ImagesTest(BenchUnderWine):
    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return unix_to_windows_path(self.path(name))

    def test_loader_lines_go_to_stderr_in_order_with_its_errors(self):
        a = self.write("photo.old.bmp", make_bmp(16, 8, 1))
        b = self.write("b.bmp", make_bmp(16, 8, 2))
        not_bmp = self.write("notes.txt", b"hello, this is no bitmap")
        other = self.write("c.bmp", make_bmp(16, 4, 3))
        first = console("avgblend-bench: ファイル名 = [photo.old.bmp]\n"
                        "avgblend-bench: ビットマップサイズ= 16 x 8\n")
        cases = [
            ([a, not_bmp], 1, first +
             console("avgblend-bench: ファイル名 = [notes.txt]\n"
                     "エラー：BMPフォーマットでは無い.\n")),
            ([a, unix_to_windows_path(self.path("missing.bmp"))], 1,
             first + console("エラー：ファイルのオープンに失敗.\n")),
            ([a, other], 1, first + console(
                "avgblend-bench: ファイル名 = [c.bmp]\n"
                "avgblend-bench: ビットマップサイズ= 16 x 4\n"
                "エラー：画像のサイズが異なります.\n")),
            ([a, b, "--kernel", "sse2", "--repeat", "1", "--json",
              unix_to_windows_path(self.path("images.json"))], 0,
             first + console(
                "avgblend-bench: ファイル名 = [b.bmp]\n"
                "avgblend-bench: ビットマップサイズ= 16 x 8\n"
                "avgblend-bench: measuring 16x8 (1/1)\n")),
        ]
        for args, want_status, want_err in cases:
            with self.subTest(args=args[:2]):
                status, out, err = self.run_bench(args)
                self.assertEqual(status, want_status, err)
                self.assertEqual(err, want_err)
                if status:
                    self.assertEqual(out, b"")
                else:
                    rows = [row for row in table_rows(out.decode())
                            if row["check"] == "exact"]
                    self.assertEqual([(row["size"], row["kernel"])
                                      for row in rows], [("16x8", "sse2")])
        # The images' Windows paths, backslashes and all, as they were given.
        with open(self.path("images.json")) as f:
            self.assertEqual(json.load(f)["images"], [a, b])


class NamesTest(BenchUnderWine):
    """Names of any script on the command line, on a Japanese and a Western
    system (ANSI code pages 932 and 1252), and the lines they come back in,
    through a pipe and on consoles of the code pages a user has."""

    SYSTEMS = ((LOCALE, 932), (WESTERN_LOCALE, 1252))
    CODE_PAGES = (437, 850, 932)
    IMAGES = ["漢字.bmp", "café.bmp", "--kernel", "sse2", "--repeat", "1"]
    LOADER_LINES = ["avgblend-bench: ファイル名 = [漢字.bmp]",
                    "avgblend-bench: ビットマップサイズ= 16 x 8",
                    "avgblend-bench: ファイル名 = [café.bmp]",
                    "avgblend-bench: ビットマップサイズ= 16 x 8"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name, seed in (("漢字.bmp", 1), ("café.bmp", 2)):
            with open(cls.path(name), "wb") as f:
                f.write(make_bmp(16, 8, seed))

    def on_console(self, code_page, args, locale):
        """Status and the console's rows after the bench ran on a console of
        code_page; checks the system is the one asked."""
        env = dict(self.session.env, LC_ALL=locale)
        done = subprocess.run(
            ["wine", CONSOLE_HOST, str(code_page),
             unix_to_windows_path(BENCH_EXE), *args],
            env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
            capture_output=True, timeout=120)
        acp, *rows = done.stdout.decode().splitlines()
        self.assertEqual(acp, "ANSI code page %d" % dict(self.SYSTEMS)[locale],
                         done.stderr)
        return done.returncode, rows

    def test_images_and_outputs_of_any_name_open(self):
        report = "結果 é.json"
        for locale, _ in self.SYSTEMS:
            with self.subTest(locale=locale):
                if os.path.exists(self.path(report)):
                    os.remove(self.path(report))
                status, out, err = self.run_bench(
                    [*self.IMAGES, "--json", report], locale)
                self.assertEqual(status, 0, err)
                # Through a pipe, Shift_JIS bytes, '?' where it has none.
                self.assertEqual(err, console(
                    "\n".join(self.LOADER_LINES).replace("é", "?") +
                    "\navgblend-bench: measuring 16x8 (1/1)\n"))
                rows = [(row["size"], row["kernel"], row["check"])
                        for row in table_rows(out.decode())
                        if row["kernel"] == "sse2"]
                self.assertEqual(rows, [("16x8", "sse2", "exact")])
                with open(self.path(report)) as f:
                    self.assertEqual(json.load(f)["results"][0]["size"],
                                     "16x8")
                status, out, err = self.run_bench(
                    ["--compare", report, report], locale)
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(
                    console("A %s: " % report.replace("é", "?"))), out)

    def test_lines_read_right_on_every_code_page(self):
        missing = unix_to_windows_path(self.path("無い")) + "\\café.json"
        for locale, _ in self.SYSTEMS:
            for code_page in self.CODE_PAGES:
                with self.subTest(locale=locale, code_page=code_page):
                    # A name in the bench's own message.
                    status, rows = self.on_console(
                        code_page, ["--size", "16x8", "--json", missing],
                        locale)
                    self.assertEqual(status, 1, rows)
                    self.assertEqual(rows, [
                        "avgblend-bench: cannot write %s: No such file or "
                        "directory" % missing, ""])
                    if code_page == 850:
                        continue  # the run below takes seconds
                    status, rows = self.on_console(code_page, self.IMAGES,
                                                   locale)
                    self.assertEqual(status, 0, rows)
                    self.assertEqual(rows[:4], self.LOADER_LINES)
                    self.assertIn(("16x8", "sse2", "exact"),
                                  [(row["size"], row["kernel"], row["check"])
                                   for row in table_rows("\n".join(rows))])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
