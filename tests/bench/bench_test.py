"""Runs avgblend-bench as a person does, on tiny sizes with one run each so
the suite stays fast: its option errors, its table, JSON and SVG, and its use
of avgblend's loader for real images."""

import datetime
import json
import math
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BENCH = os.environ.get("AVGBLEND_BENCH", "avgblend-bench")
VERSION = os.environ.get("AVGBLEND_VERSION", "")
# A build for another processor runs under an emulator (tests/CMakeLists.txt).
EMULATOR = shlex.split(os.environ.get("AVGBLEND_EMULATOR", ""))
# The processor family's instruction sets, lowest first (the second is the
# one all its CPUs have), its counter, and the least rate that counter runs
# at: a TSC at GHz, ARM's generic timer at 1 MHz or more.
ARCH = os.environ.get("AVGBLEND_ARCH", "x86")
ISAS, COUNTER, LEAST_COUNTER_HZ = {
    "x86": (("byte", "sse2", "avx2", "avx512"), "TSC", 1e8),
    "arm64": (("byte", "neon", "sve"), "generic timer", 1e6),
}[ARCH]
VECTOR = ISAS[1]
PEERS = ("libyuv", "opencv", "pixman")
# The keys of every object in the JSON report, by where it stands; the
# Windows build's test holds its report to the same.
CACHE_KEYS = {"l1d", "l2", "l3"}
RESULT_KEYS = {"kernel", "peer", "roofline", "size", "working_set_bytes",
               "threads", "ticks_median", "ticks_min", "ticks_max", "spread",
               "ticks_per_byte", "gbps", "vs_roofline", "vs_port_limit",
               "port_limit_ticks_per_byte", "vs_memory_limit",
               "cache_assisted", "vs_best_peer", "verified", "max_diff",
               "runs"}
REPORT_KEYS = {
    "": {"format", "version", "date", "host", "build", "load", "threads",
         "repeat", "blends_per_run", "offset", "cold", "pinned_cpus",
         "images", "dispatch", "port_limit", "memory_limit", "results",
         "not_run", "warning"},
    "load": {"before", "after", "how"},
    "host": {"cpu", "cores", "logical_cpus", "caches", "tsc_hz",
             "memory_bytes", "os", "kernel"},
    "host.caches": CACHE_KEYS,
    "build": {"compiler", "flags", "type"},
    "dispatch": {"isa", "stream_above_bytes", "probe_ms"},
    "port_limit": {"isa", "loads_per_cycle", "stores_per_cycle",
                   "both_loads_per_cycle", "ticks_per_byte", "nominal_isa",
                   "bytes_per_cycle", "nominal_ticks_per_byte",
                   "core_cycles_per_tick", "core_cycles_per_tick_before",
                   "core_cycles_per_tick_after", "cores"},
    "memory_limit": {"ticks_per_byte", "gbps", "best_ticks_per_byte",
                     "best_gbps", "worst_ticks_per_byte", "spread", "threads",
                     "runs", "array_bytes"},
    "results[]": RESULT_KEYS,
    # The dispatcher's rows also say what it picked.
    "results[dispatch]": RESULT_KEYS | {"picked"},
}
SVG = "{http://www.w3.org/2000/svg}"

# Each a command line and what its one line of error says.
BAD_OPTIONS = [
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
    (["--offset", "64"], "--offset 64: expected a number from 0 to 63"),
    (["--offset", "-1"], "--offset -1: expected a number from 0 to 63"),
    (["--limit-arrays", "8"], "--limit-arrays 8: expected a number of MiB"),
    (["--json"], "--json needs a value"),
    (["--plot", "out.png"], "--plot out.png: the plot is SVG"),
    (["--plot=out.svg.png"], "--plot out.svg.png: the plot is SVG"),
    (["only.bmp"], "give two images"),
    (["a.bmp", "b.bmp", "c.bmp"], "give two images"),
    (["a.bmp", "b.bmp", "--size", "64x64"], "--size is for synthetic"),
    # Options that went, each with what replaced it.
    (["--calibrate", "--threads", "2"],
     "--calibrate is gone, replaced by timing both stores at the start"),
    (["--calibration", "r.txt"], "--calibration is gone, replaced by"),
    (["--save=r.txt"], "--save is gone, replaced by"),
    # More threads than CPUs to pin them to.
    (["--pin", "--threads", "1024"],
     "--pin: 1024 threads, but this process may run on"),
    (["--compare", "a.json"], "--compare takes 2 to 4 reports (got 1)"),
    (["--compare", "a", "b", "c", "d", "e"], "takes 2 to 4 reports (got 5)"),
    (["--compare", "a.json", "b.json", "--threads", "2"],
     "--compare takes only the reports to compare"),
]


def run(args):
    done = subprocess.run(EMULATOR + [BENCH] + args, capture_output=True,
                          timeout=100)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                    "docs", "bench.md")


def key_differences(report):
    """Where the report's keys differ from REPORT_KEYS, one line each."""
    found = [("", report), ("host", report["host"]), ("load", report["load"]),
             ("host.caches", report["host"]["caches"]),
             ("build", report["build"])]
    found += [(name, report[name])
              for name in ("dispatch", "port_limit", "memory_limit")]
    found += [("results[dispatch]" if r["kernel"] == "dispatch"
               else "results[]", r) for r in report["results"]]
    differences = []
    for where, value in found:
        want = REPORT_KEYS[where]
        if set(value) != want:
            differences.append("%s: %s missing, %s extra" % (
                where, sorted(want - set(value)), sorted(set(value) - want)))
    return differences


TABLE_COLUMNS = ("ticks/B", "spread", "GB/s", "roof", "port", "mem", "peer")


def table_rows(out, wide=False):
    """The table's rows as dicts: size, kernel, star, the columns (with
    median and min in the wide form) and the check."""
    columns = (("min", "median", "max") if wide else ()) + TABLE_COLUMNS
    rows, size = [], None
    for line in out.splitlines():
        heading = re.match(r"^size (\d+x\d+), working set ", line)
        if heading:
            size = heading.group(1)
            continue
        fields = line.split()
        if not fields:
            size = None
        if size is None or not line.startswith("  ") or fields[0] == "kernel":
            continue
        star = fields[1:2] == ["*"]
        fields = fields[2:] if star else fields[1:]
        row = {"size": size, "kernel": line.split()[0], "star": star,
               "check": " ".join(fields[len(columns):])}
        row.update(zip(columns, fields))
        rows.append(row)
    return rows


def points(element):
    return [tuple(float(v) for v in p.split(","))
            for p in element.get("points").split()]


def count_cores():
    """Distinct (package, core) pairs of the CPUs online, from sysfs."""
    cores = set()
    base = "/sys/devices/system/cpu"
    for cpu in os.listdir(base):
        topology = os.path.join(base, cpu, "topology")
        if not re.fullmatch(r"cpu\d+", cpu) or not os.path.isdir(topology):
            continue
        ids = []
        for name in ("physical_package_id", "core_id"):
            with open(os.path.join(topology, name)) as f:
                ids.append(f.read().strip())
        cores.add(tuple(ids))
    return len(cores)


def meminfo_total():
    """MemTotal from /proc/meminfo, in bytes."""
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) * 1024
    return 0


def os_release_name():
    with open("/etc/os-release") as f:
        for line in f:
            if line.startswith("PRETTY_NAME="):
                return shlex.split(line.split("=", 1)[1])[0]
    return ""


def format_bytes(n):
    """'48 KiB', '23.5 GiB': a byte count as the bench prints it."""
    units = ["B", "KiB", "MiB", "GiB"]
    unit = 0
    while n >= 1024 and unit < 3:
        n /= 1024
        unit += 1
    return ("%.0f %s" if n == int(n) or n >= 100 else "%.1f %s") % (
        n, units[unit])


def sysfs_caches():
    """CPU 0's data caches by level, as Linux lists them."""
    caches = {"l1d": 0, "l2": 0, "l3": 0}
    names = {"1": "l1d", "2": "l2", "3": "l3"}
    base = "/sys/devices/system/cpu/cpu0/cache"
    for index in os.listdir(base):
        if not index.startswith("index"):
            continue
        with open(os.path.join(base, index, "type")) as f:
            data = f.read().strip() != "Instruction"
        with open(os.path.join(base, index, "level")) as f:
            level = f.read().strip()
        with open(os.path.join(base, index, "size")) as f:
            size = f.read().strip()
        if data and level in names:
            scale = {"K": 1 << 10, "M": 1 << 20}.get(size[-1], 1)
            caches[names[level]] = int(size.rstrip("KM")) * scale
    return caches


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
        for args, message in BAD_OPTIONS:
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
                       "--peers", "--json", "--plot", "--offset",
                       "--compare"):
            self.assertIn(option, out)
        self.assertEqual(err, "")

    def test_version_prints_one_line_and_succeeds(self):
        status, out, err = run(["--version"])
        self.assertEqual(status, 0)
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$")
        self.assertEqual(out, "avgblend-bench %s\n" % VERSION)
        self.assertEqual(err, "")

    def test_a_plot_not_named_svg_is_refused_before_measuring(self):
        files = Files()
        self.addCleanup(files.remove)
        for name in ("out.png", "plot", "out.svg.png"):
            with self.subTest(name=name):
                path = files.path(name)
                status, out, err = run(["--size", "32x32", "--json",
                                        files.path("out.json"), "--plot",
                                        path])
                self.assertEqual(status, 1)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("the plot is SVG", err)
                self.assertEqual(out, "")
                self.assertEqual(os.listdir(files.dir), [])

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
        cls.started = datetime.datetime.now(datetime.timezone.utc)
        cls.status, cls.out, cls.err = run(
            ["--size", "32x32", "--size=64x16", "--repeat", "3", "--peers",
             "--threads", "2", "--offset", "16", "--json", cls.json_path,
             "--plot", cls.svg_path])
        with open(cls.json_path) as f:
            cls.report = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.files.remove()

    def test_run_succeeds_with_progress_on_stderr(self):
        self.assertEqual(self.status, 0, self.err)
        # Not a terminal: one line per size, no bar.
        self.assertIn("avgblend-bench: measuring 32x32 (1/2)\n", self.err)
        self.assertIn("avgblend-bench: measuring 64x16 (2/2)\n", self.err)
        self.assertNotIn("\r", self.err)

    def test_every_key_of_the_json_is_documented(self):
        # The JSON holds data only; what each field is, and how it was
        # measured, is docs/bench.md's.
        with open(DOCS, encoding="utf-8") as f:
            text = f.read()
        section = text[text.index("\n## The JSON\n"):]
        section = section[:section.index("\n## ", 1)]
        keys = set().union(*REPORT_KEYS.values()) | {"picked"}
        missing = sorted(k for k in keys if "`%s`" % k not in section)
        self.assertEqual(missing, [])
        self.assertIn("dependent adds", section)

    def test_json_has_every_entry_with_the_listed_keys(self):
        with open(self.json_path) as f:
            report = json.load(f)
        self.assertGreater(report["host"]["tsc_hz"], LEAST_COUNTER_HZ)
        self.assertIsInstance(report["host"]["cpu"], str)
        self.assertEqual(report["blends_per_run"], 100)
        self.assertEqual(report["offset"], 16)
        self.assertIn("planes 16 bytes past a 64-byte line.\n", self.out)
        self.assertIn(report["dispatch"]["isa"], ISAS)
        results = report["results"]
        names = {r["kernel"] for r in results}
        self.assertTrue({"byte", VECTOR, VECTOR + "-stream", "dispatch",
                         "roofline", "roofline-stream"} <= names, names)
        self.assertEqual(key_differences(report), [])
        for r in results:
            with self.subTest(kernel=r["kernel"], size=r["size"]):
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

    def test_dispatch_entry_times_what_the_dispatcher_picks(self):
        dispatch = self.report["dispatch"]
        picked = [r for r in self.report["results"]
                  if r["kernel"] == "dispatch"]
        self.assertEqual(len(picked), 2)
        # No size leaves the L2s, so nothing was timed at the start and
        # nothing streams.
        self.assertIsNone(dispatch["stream_above_bytes"])
        self.assertIsNone(dispatch["probe_ms"])
        self.assertIn("; stores through the caches: streaming is timed",
                      self.out)
        for r in picked:
            with self.subTest(size=r["size"]):
                self.assertEqual(r["picked"], dispatch["isa"])
                self.assertIs(r["verified"], True)
                self.assertEqual(r["max_diff"], 0)
        rows = [row for row in table_rows(self.out)
                if row["kernel"] == "dispatch"]
        self.assertEqual([row["check"] for row in rows],
                         [r["picked"] for r in picked])

    def test_port_limit_is_a_row_a_size_and_a_ratio_of_every_result(self):
        limit = self.report["port_limit"]
        # The widest set's vectors: SVE's are 16 to 256 bytes, as the CPU
        # has them.
        widths = {"sse2": 16, "avx2": 32, "avx512": 64}
        if ARCH == "x86":
            self.assertEqual(limit["nominal_isa"],
                             self.report["dispatch"]["isa"])
            self.assertEqual(limit["isa"], limit["nominal_isa"])
            self.assertEqual(limit["bytes_per_cycle"],
                             widths[limit["nominal_isa"]])
        else:
            # Measured with NEON's loads and stores, which SVE's share.
            self.assertEqual(limit["isa"], "neon")
            self.assertIn(limit["bytes_per_cycle"], range(16, 257, 16))
        # Read before and after the sizes; the nominal row takes the
        # faster.
        clock = (limit["core_cycles_per_tick_before"],
                 limit["core_cycles_per_tick_after"])
        self.assertGreater(min(clock), 0)
        self.assertEqual(limit["core_cycles_per_tick"], max(clock))
        printed = re.search(r"at ([\d.]+) core cycles per tick: the faster "
                            r"of ([\d.]+)\s+before the sizes and ([\d.]+)"
                            r"\s+after", self.out)
        for shown, value in zip(printed.groups(), (max(clock),) + clock):
            self.assertAlmostEqual(float(shown), value, delta=0.0051)
        for rate in ("loads_per_cycle", "stores_per_cycle",
                     "both_loads_per_cycle"):
            self.assertGreater(limit[rate], 0, rate)
        # The limit is the loop of both, in ticks: its loads a cycle at the
        # core clock make its ticks a byte.
        self.assertAlmostEqual(
            limit["ticks_per_byte"] * limit["both_loads_per_cycle"] *
            limit["core_cycles_per_tick"] * limit["bytes_per_cycle"] / 2,
            1.0 if ARCH == "x86" else limit["bytes_per_cycle"] / 16,
            places=3)
        self.assertAlmostEqual(
            limit["nominal_ticks_per_byte"] * limit["bytes_per_cycle"] *
            limit["core_cycles_per_tick"], 1.0, places=4)
        # Each size's limit is the loop of both timed by turns with the
        # entries there: one figure for all of them.
        at_size = {}
        for r in self.report["results"]:
            with self.subTest(kernel=r["kernel"], size=r["size"]):
                w, h = map(int, r["size"].split("x"))
                # Two threads asked for; a blend under 128 KiB runs on one.
                self.assertEqual(limit["cores"], 2)
                port = r["port_limit_ticks_per_byte"]
                self.assertGreater(port, 0)
                self.assertEqual(at_size.setdefault(r["size"], port), port)
                port_ticks = port * w * h * 4 * 100
                self.assertAlmostEqual(r["vs_port_limit"],
                                       port_ticks / r["ticks_median"],
                                       places=4)
        rows = [row for row in table_rows(self.out)
                if row["kernel"] == "port-limit"]
        self.assertEqual(len(rows), 2)
        for row, port in zip(rows, at_size.values()):
            self.assertAlmostEqual(float(row["ticks/B"]), port,
                                   delta=0.51e-4)
            self.assertEqual(row["port"], "1.00")
            self.assertEqual(row["check"], limit["isa"])
            # Sampled in every round, so it has a spread.
            self.assertRegex(row["spread"], r"^\d+\.\d%$")
        nominal = [row for row in table_rows(self.out)
                   if row["kernel"] == "port-nominal"]
        self.assertEqual(len(nominal), 2)
        for row in nominal:
            self.assertAlmostEqual(float(row["ticks/B"]),
                                   limit["nominal_ticks_per_byte"],
                                   delta=0.51e-4)
            self.assertEqual(row["check"], limit["nominal_isa"])
        self.assertIn("port-limit: what bare %s loops sustain" %
                      limit["isa"], self.out)
        self.assertIn("port-nominal: %s, two %d-byte loads" % (
            limit["nominal_isa"], limit["bytes_per_cycle"]), self.out)
        # Beyond 128 KiB, one core for each 32 KiB of the result.
        files = Files()
        self.addCleanup(files.remove)
        path = files.path("wide.json")
        status, out, err = run(["--size", "256x256", "--kernel", VECTOR,
                                "--repeat", "1", "--threads", "15", "--json",
                                path])
        self.assertEqual(status, 0, err)
        (row,) = [row for row in table_rows(out)
                  if row["kernel"] == "port-limit"]
        with open(path) as f:
            (first, *_) = json.load(f)["results"]
        self.assertAlmostEqual(float(row["ticks/B"]),
                               first["port_limit_ticks_per_byte"] / 8,
                               delta=0.51e-4)

    def test_port_limit_has_no_more_cores_than_there_are_cpus(self):
        # Twice as many threads as CPUs, each with a band of 32 KiB: the
        # bands share the CPUs there are, and so do the ports.
        cpus = os.cpu_count()
        threads = min(2 * cpus, 1024)
        size = "512x%d" % (16 * threads)
        files = Files()
        self.addCleanup(files.remove)
        path = files.path("oversubscribed.json")
        status, out, err = run(["--size", size, "--kernel", VECTOR,
                                "--repeat", "1", "--threads", str(threads),
                                "--json", path])
        self.assertEqual(status, 0, err)
        with open(path) as f:
            report = json.load(f)
        limit = report["port_limit"]
        self.assertEqual(report["host"]["logical_cpus"], cpus)
        self.assertEqual(limit["cores"], cpus)
        for r in report["results"]:
            port_ticks = (r["port_limit_ticks_per_byte"] / cpus * 512 * 16 *
                          threads * 4)
            with self.subTest(kernel=r["kernel"]):
                self.assertEqual(r["threads"], threads)
                self.assertAlmostEqual(
                    r["vs_port_limit"], port_ticks * 100 / r["ticks_median"],
                    delta=r["vs_port_limit"] * 1e-4)
        (row,) = [row for row in table_rows(out)
                  if row["kernel"] == "port-limit"]
        self.assertAlmostEqual(
            float(row["ticks/B"]),
            report["results"][0]["port_limit_ticks_per_byte"] / cpus,
            delta=0.51e-4)

    def test_json_names_the_version_date_and_host(self):
        report = self.report
        self.assertEqual(report["version"], VERSION)
        self.assertRegex(report["date"],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        date = datetime.datetime.strptime(
            report["date"], "%Y-%m-%dT%H:%M:%SZ").replace(
                tzinfo=datetime.timezone.utc)
        self.assertLess(abs((date - self.started).total_seconds()), 60)
        host = report["host"]
        self.assertEqual(host["logical_cpus"], os.cpu_count())
        # Linux's load average, read before and after the sizes.
        load = report["load"]
        self.assertEqual(load["how"], "1-minute load average")
        for when in ("before", "after"):
            self.assertGreaterEqual(load[when], 0)
        printed = re.search(r"\nload: ([\d.]+) before, ([\d.]+) after "
                            r"\(1-minute load average\)\.\n", self.out)
        self.assertAlmostEqual(float(printed.group(1)), load["before"],
                               delta=0.0051)
        self.assertAlmostEqual(float(printed.group(2)), load["after"],
                               delta=0.0051)
        self.assertEqual(host["cores"], count_cores())
        # The caches as CPU 0's sysfs lists them, level by level.
        self.assertEqual(host["caches"], sysfs_caches())
        self.assertEqual(host["memory_bytes"], meminfo_total())
        self.assertEqual(host["os"], os_release_name())
        # An emulator passes the host's kernel on, not its processor.
        name = os.uname()
        self.assertTrue(host["kernel"].startswith(
            "%s %s " % (name.sysname, name.release)), host["kernel"])
        self.assertEqual(report["format"], 1)
        # The table's header says the same, below the counter's line.
        header = self.out.split("\nload: ")[0].split("\n")[2:]
        caches = host["caches"]
        self.assertEqual(" ".join(" ".join(header).split()), (
            "%d cores, %d logical CPUs; L1d %s, L2 %s, L3 %s; memory %s; "
            "%s, %s." % (host["cores"], host["logical_cpus"],
                         format_bytes(caches["l1d"]),
                         format_bytes(caches["l2"]),
                         format_bytes(caches["l3"]),
                         format_bytes(host["memory_bytes"]), host["os"],
                         host["kernel"])))

    def test_cold_runs_are_said_and_still_checked(self):
        self.assertIs(self.report["cold"], False)
        self.assertNotIn("cold:", self.out)
        path = self.files.path("cold.json")
        status, out, err = run(["--cold", "--size", "64x64", "--repeat", "2",
                                "--threads", "2", "--json", path])
        self.assertEqual(status, 0, err)
        with open(path) as f:
            report = json.load(f)
        self.assertIs(report["cold"], True)
        self.assertIn("\ncold: each run on a result plane never touched "
                      "before, as avgblend's first\nblend meets it", out)
        for r in report["results"]:
            with self.subTest(kernel=r["kernel"]):
                self.assertEqual(len(r["runs"]), 2)
                if not r["roofline"]:
                    self.assertIs(r["verified"], True)

    def test_pin_puts_a_thread_on_each_cpu_the_process_may_use(self):
        self.assertIsNone(self.report["pinned_cpus"])
        self.assertNotIn("pinned:", self.out)
        allowed = sorted(os.sched_getaffinity(0))
        path = self.files.path("pinned.json")
        if len(allowed) < 2:
            # One CPU cannot take two threads a CPU: refused in one line.
            done = subprocess.run(
                EMULATOR + [BENCH, "--pin", "--threads", "2", "--size",
                            "32x32", "--json", path],
                capture_output=True, timeout=100)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr.decode(), "avgblend-bench: --pin: 2 "
                             "threads, but this process may run on 1 CPU\n")
            return
        # The last two (not the first, where there are three or more): the
        # bench takes the process's own.
        cpus = allowed[-2:]
        done = subprocess.run(
            ["taskset", "-c", ",".join(map(str, cpus))] + EMULATOR +
            [BENCH, "--pin", "--threads", "2", "--size", "256x256",
             "--kernel", VECTOR, "--repeat", "1", "--json", path],
            capture_output=True, timeout=100)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(path) as f:
            self.assertEqual(json.load(f)["pinned_cpus"], cpus)
        self.assertIn("pinned: a thread a CPU, this one (the threaded "
                      "driver's caller) to CPU %d, the workers to %d." %
                      tuple(cpus), " ".join(done.stdout.decode().split()))

    def test_json_keeps_the_ticks_of_every_run(self):
        for r in self.report["results"]:
            with self.subTest(kernel=r["kernel"], size=r["size"]):
                runs = sorted(r["runs"])
                self.assertEqual(len(runs), 3)
                self.assertEqual(runs[0], r["ticks_min"])
                self.assertEqual(runs[1], r["ticks_median"])
                self.assertEqual(runs[2], r["ticks_max"])
                deviations = sorted(abs(t - runs[1]) for t in runs)
                self.assertAlmostEqual(r["spread"],
                                       deviations[1] / runs[1], places=5)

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
                    # Wrapped to 80 columns.
                    self.assertIn(" ".join(absent[0].split()),
                                  " ".join(self.out.split()))
                else:
                    self.assertLessEqual(
                        max(r["max_diff"] for r in report["results"]
                            if r["kernel"] == peer), 1)
        if measured:
            self.assertTrue(all(r["vs_best_peer"] is not None
                                for r in report["results"]))

    def test_table_lists_each_result_once_in_80_columns(self):
        results = self.report["results"]
        rows = [row for row in table_rows(self.out) if row["kernel"] not in
                ("port-limit", "port-nominal", "memory-limit")]
        self.assertEqual([(r["size"], r["kernel"]) for r in rows],
                         [(r["size"], r["kernel"]) for r in results])
        for row, r in zip(rows, results):
            with self.subTest(kernel=r["kernel"], size=r["size"]):
                # Printed to four places.
                self.assertAlmostEqual(float(row["ticks/B"]),
                                       r["ticks_per_byte"], delta=0.51e-4)
                if r["kernel"] != "dispatch" and not r["peer"]:
                    self.assertEqual(row["check"],
                                     "-" if r["roofline"] else "exact")
        self.assertTrue(self.out.splitlines()[1].startswith(COUNTER + " "))
        self.assertEqual(self.out.count("size 32x32, "), 1)
        wide = [line for line in self.out.splitlines() if len(line) > 80]
        self.assertEqual(wide, [])

    def test_a_warning_is_in_the_json_and_the_last_line_of_the_table(self):
        warning = self.report["warning"]
        if warning is None:
            self.assertNotIn("warning:", self.out)
            return
        self.assertTrue(warning.startswith(
            "warning: do not trust these figures: "), warning)
        # Wrapped to 80 columns, after the table.
        self.assertTrue(" ".join(self.out.split()).endswith(
            " ".join(warning.split())), self.out)
        spread = [r for r in self.report["results"] if r["spread"] > 0.05]
        self.assertEqual(bool(spread), " rows spread over 5 %" in warning)

    def test_the_star_marks_our_fastest_entry_dispatch_included(self):
        rows = table_rows(self.out)
        for size in ("32x32", "64x16"):
            with self.subTest(size=size):
                ours = [r for r in self.report["results"] if r["size"] == size
                        and not r["peer"] and not r["roofline"]]
                fastest = min(ours, key=lambda r: r["ticks_median"])
                starred = [row["kernel"] for row in rows
                           if row["size"] == size and row["star"]]
                self.assertEqual(starred, [fastest["kernel"]])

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

    def test_plot_marks_the_streaming_threshold_among_the_sizes(self):
        # 6 MiB leaves one core's L2, so the dispatcher times both stores.
        svg = self.files.path("threshold.svg")
        report_path = self.files.path("threshold.json")
        status, out, err = run(["--size", "64x64", "--size", "1024x512",
                                "--repeat", "1", "--plot", svg,
                                "--json", report_path])
        self.assertEqual(status, 0, err)
        with open(report_path) as f:
            dispatch = json.load(f)["dispatch"]
        threshold = dispatch["stream_above_bytes"]
        if threshold is None:
            self.skipTest("the L2 holds 6 MiB: nothing was timed")
        root = ET.parse(svg).getroot()
        (small, large) = points(root.find(SVG + "polyline"))
        marks = [t for t in root.iter(SVG + "text")
                 if "streams above" in (t.text or "")]
        # Drawn where it falls near the sizes measured.
        if threshold > 4 * 3 * 1024 * 512 * 4:
            self.assertEqual(marks, [])
            return
        self.assertEqual(len(marks), 1)
        self.assertTrue(marks[0].text.startswith(dispatch["isa"] + " "))
        # Its line, in its colour, on the working set's log scale the
        # points lie on.
        (line,) = [l for l in root.iter(SVG + "line")
                   if l.get("stroke") == marks[0].get("fill")
                   and l.get("x1") == l.get("x2")]
        at = (math.log2(threshold) - math.log2(3 * 64 * 64 * 4)) / (
            math.log2(1024 * 512) - math.log2(64 * 64))
        self.assertAlmostEqual(float(line.get("x1")),
                               small[0] + at * (large[0] - small[0]),
                               delta=0.5)

    def test_plot_has_a_band_of_median_plus_minus_mad_around_every_line(self):
        root = ET.parse(self.svg_path).getroot()
        lines = {p.find(SVG + "title").text: points(p)
                 for p in root.iter(SVG + "polyline")}
        bands = {p.find(SVG + "title").text: points(p)
                 for p in root.iter(SVG + "polygon")}
        self.assertEqual(set(bands), {name + " spread" for name in lines})
        # Pixels per decade of ticks per byte, from two labelled grid lines.
        labels = [(math.log10(float(t.text)), float(t.get("y")) - 4)
                  for t in root.iter(SVG + "text")
                  if t.get("text-anchor") == "end"
                  and re.fullmatch(r"[\d.e+-]+", t.text or "")]
        (v0, y0), (v1, y1) = labels[0], labels[-1]
        decade = (y0 - y1) / (v1 - v0)
        spreads = {}
        for r in self.report["results"]:
            spreads.setdefault(r["kernel"], []).append(r["spread"])
        for name, line in lines.items():
            with self.subTest(kernel=name):
                band = bands[name + " spread"]
                # Up the high edge, back along the low one.
                self.assertEqual(len(band), 2 * len(line))
                for (x, y), high, low, spread in zip(
                        line, band, band[::-1], spreads[name]):
                    self.assertEqual((high[0], low[0]), (x, x))
                    # SVG's y grows downwards.
                    self.assertAlmostEqual(y - high[1],
                                           decade * math.log10(1 + spread),
                                           delta=0.15)
                    self.assertAlmostEqual(low[1] - y,
                                           -decade * math.log10(1 - spread),
                                           delta=0.15)


class BeyondTheCachesTest(unittest.TestCase):
    """Sizes where the dispatcher's threshold and the memory limit matter:
    one kernel beyond the L3 with the memory limit's row, and the dispatcher
    at a size past the L2s, where it times both kernels before any size."""

    def test_memory_limit_is_a_row_beyond_the_caches_only(self):
        files = Files()
        self.addCleanup(files.remove)
        path = files.path("out.json")
        # 36 MiB, past a 32 MiB L3, and 12 KiB, inside every cache.
        status, out, err = run(["--size", "2048x1536", "--size", "32x32",
                                "--kernel", VECTOR, "--repeat", "2",
                                "--limit-arrays", "32", "--json", path,
                                "--wide"])
        self.assertEqual(status, 0, err)
        with open(path) as f:
            report = json.load(f)
        self.assertEqual(key_differences(report), [])
        limit = report["memory_limit"]
        l3 = report["host"]["caches"]["l3"]
        if l3 >= 36 << 20:
            self.skipTest("an L3 of %d bytes holds the larger size" % l3)
        self.assertEqual(limit["runs"], 2)
        self.assertEqual(limit["threads"], 1)
        self.assertEqual(limit["array_bytes"], 32 << 20)
        self.assertGreater(limit["gbps"], 0)
        # The median is what the kernels are set against; the best is kept.
        self.assertLessEqual(limit["best_ticks_per_byte"],
                             limit["ticks_per_byte"])
        self.assertGreaterEqual(limit["best_gbps"], limit["gbps"])
        self.assertAlmostEqual(
            limit["gbps"], 3 / limit["ticks_per_byte"] *
            report["host"]["tsc_hz"] / 1e9, delta=limit["gbps"] * 1e-4)
        rows = table_rows(out, wide=True)
        memory = [row for row in rows if row["kernel"] == "memory-limit"]
        self.assertEqual([row["size"] for row in memory], ["2048x1536"])
        self.assertEqual(memory[0]["mem"], "1.00")
        for r in report["results"]:
            with self.subTest(kernel=r["kernel"], size=r["size"]):
                if r["size"] == "32x32":
                    self.assertIsNone(r["vs_memory_limit"])
                    continue
                allowed = limit["ticks_per_byte"] * 2048 * 1536 * 4 * 100
                self.assertAlmostEqual(r["vs_memory_limit"],
                                       allowed / r["ticks_median"], places=3)
                self.assertEqual(r["cache_assisted"],
                                 r["vs_memory_limit"] > 1)
        # The wide form: the fewest, the median and the most ticks of a
        # run, up to 132 columns.
        for row, r in zip([row for row in rows if row["kernel"] not in (
                "port-limit", "port-nominal", "memory-limit")],
                report["results"]):
            self.assertEqual(int(row["min"]), r["ticks_min"])
            self.assertEqual(int(row["median"]), r["ticks_median"])
            self.assertEqual(int(row["max"]), r["ticks_max"])
            if r["cache_assisted"]:
                self.assertEqual(row["mem"], "c-a")
            elif r["vs_memory_limit"] is not None:
                self.assertEqual(float(row["mem"]),
                                 round(r["vs_memory_limit"], 2))
        self.assertEqual([line for line in out.splitlines()
                          if len(line) > 132], [])
        # The measured port limit is in ticks; the nominal one's at the
        # faster and the slower core clock.
        port = report["port_limit"]
        clock = (port["core_cycles_per_tick_before"],
                 port["core_cycles_per_tick_after"])
        for row in [row for row in rows if row["kernel"] == "port-limit"]:
            self.assertLessEqual(int(row["min"]), int(row["median"]))
            self.assertGreaterEqual(int(row["max"]), int(row["median"]))
        for row in [row for row in rows if row["kernel"] == "port-nominal"]:
            self.assertEqual(row["min"], row["median"])
            # Ticks are printed whole: a slow counter (ARM's tens of MHz)
            # leaves few digits.
            least = int(row["min"])
            self.assertAlmostEqual(int(row["max"]) / least,
                                   max(clock) / min(clock),
                                   delta=1e-3 + 1.5 / least)
        # The memory limit's runs: the best, the median and the worst.
        (memory_row,) = [row for row in rows
                         if row["kernel"] == "memory-limit"]
        self.assertLessEqual(int(memory_row["min"]), int(memory_row["median"]))
        self.assertLessEqual(int(memory_row["median"]), int(memory_row["max"]))
        self.assertLessEqual(limit["best_ticks_per_byte"],
                             limit["ticks_per_byte"])
        self.assertLessEqual(limit["ticks_per_byte"],
                             limit["worst_ticks_per_byte"])
        self.assertAlmostEqual(
            int(memory_row["max"]) / int(memory_row["median"]),
            limit["worst_ticks_per_byte"] / limit["ticks_per_byte"],
            delta=1e-3 + 1.5 / int(memory_row["median"]))
        # Two runs: their median absolute deviation is half the difference.
        self.assertAlmostEqual(
            limit["spread"], (limit["worst_ticks_per_byte"] -
                              limit["best_ticks_per_byte"]) / 2 /
            limit["ticks_per_byte"], places=4)
        self.assertAlmostEqual(float(memory_row["spread"].rstrip("%")),
                               limit["spread"] * 100, delta=0.051)
        # Two runs: the median the kernels are set against is halfway
        # between the best and the worst.
        self.assertAlmostEqual(
            limit["ticks_per_byte"], (limit["best_ticks_per_byte"] +
                                      limit["worst_ticks_per_byte"]) / 2,
            delta=limit["ticks_per_byte"] * 1e-5)
        self.assertIn("memory-limit: two reads and one streamed write", out)

    def test_dispatcher_times_both_kernels_once_before_the_sizes(self):
        files = Files()
        self.addCleanup(files.remove)
        path = files.path("out.json")
        # 3 MiB, past the L2 of one core.
        status, out, err = run(["--size", "512x512", "--repeat", "1",
                                "--json", path])
        self.assertEqual(status, 0, err)
        with open(path) as f:
            report = json.load(f)
        dispatch = report["dispatch"]
        l2 = report["host"]["caches"]["l2"]
        if 3 * 512 * 512 * 4 <= 1.5 * l2:
            self.skipTest("an L2 of %d bytes holds the size" % l2)
        self.assertGreater(dispatch["probe_ms"], 0)
        # Never within the L2 (kept as a plane size, a third of it).
        self.assertGreaterEqual(dispatch["stream_above_bytes"], l2 - 2)
        self.assertIn("where timing both kernels at the start put it", out)
        (picked,) = [r for r in report["results"]
                     if r["kernel"] == "dispatch"]
        streams = picked["working_set_bytes"] > dispatch["stream_above_bytes"]
        isa = dispatch["isa"]
        self.assertEqual(picked["picked"], isa + ("-stream" if streams else ""))
        self.assertEqual([line for line in out.splitlines() if len(line) > 80],
                         [])


def best_of_ours(report):
    """Each size's best GB/s among our verified results, dispatch included."""
    best = {}
    for r in report["results"]:
        if r["peer"] or r["roofline"] or r["verified"] is not True:
            continue
        best[r["size"]] = max(best.get(r["size"], 0), r["gbps"])
    return best


def size_class(report, size):
    w, h = map(int, size.split("x"))
    caches, working_set = report["host"]["caches"], 3 * w * h * 4
    return ("L1" if working_set <= caches["l1d"] else
            "L2" if working_set <= caches["l2"] else
            "L3" if working_set <= caches["l3"] else "beyond the caches")


def verdict(reports, where):
    """' at L1 B by 1.52x' over the sizes all reports have in that class."""
    best = [best_of_ours(r) for r in reports]
    sizes = [size for size in best[0] if all(size in b for b in best) and (
        where == "over all sizes" or
        all(size_class(r, size) == where for r in reports))]
    label = "at " + where if where in ("L1", "L2") else where
    if not sizes:
        return label + " no size in common"
    means = [math.exp(sum(math.log(b[size]) for size in sizes) / len(sizes))
             for b in best]
    order = sorted(range(len(means)), key=lambda i: -means[i])
    return "%s %s by %.2fx" % (label, "ABCD"[order[0]],
                               means[order[0]] / means[order[1]])


def compare_rows(out):
    """The comparison table's rows, as lists of fields, by their label."""
    lines = out.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("size "))
    rows = {}
    for line in lines[start + 1:]:
        if not line.strip() or not re.match(r"^[\dx]+ |^\S+-limit ", line):
            break
        fields = line.split()
        if fields[0][0].isdigit():
            # The working set's figure and unit.
            fields = [fields[0]] + fields[3:]
        rows[fields[0]] = fields[1:]
    return rows


class CompareTest(unittest.TestCase):
    """Two real reports set side by side: synthetic pairs on one thread,
    and two images whose names hold backslashes (as Windows paths do) on
    two threads at another offset."""

    @classmethod
    def setUpClass(cls):
        cls.files = Files()
        cls.a = cls.files.path("one.json")
        cls.b = cls.files.path("two.json")
        status, out, err = run(["--size", "32x32", "--size", "64x16",
                                "--size", "256x256", "--repeat", "2",
                                "--json", cls.a])
        assert status == 0, err
        cls.images = [cls.files.write("C:\\pics\\%s.bmp" % name,
                                      make_bmp(32, 32, seed))
                      for seed, name in ((1, "lake"), (2, "lights"))]
        status, out, err = run(cls.images + ["--repeat", "2", "--threads",
                                             "2", "--offset", "16",
                                             "--json", cls.b])
        assert status == 0, err
        cls.reports = []
        for path in (cls.a, cls.b):
            with open(path) as f:
                cls.reports.append(json.load(f))

    @classmethod
    def tearDownClass(cls):
        cls.files.remove()

    def test_two_runs_side_by_side_with_ratios_limits_and_a_verdict(self):
        status, out, err = run(["--compare", self.a, self.b])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([line for line in out.splitlines() if len(line) > 80],
                         [])
        flat = " ".join(out.split())
        self.assertIn("A %s: avgblend-bench %s" % (self.a, VERSION), flat)
        self.assertIn("B %s: avgblend-bench %s" % (self.b, VERSION), flat)
        self.assertIn("1 thread, ", flat)
        self.assertIn("2 threads, ", flat)
        self.assertIn("Measured differently: threads (A 1, B 2); offset (A 0, "
                      "B 16); what was blended (A synthetic pairs, B two "
                      "images); 64x16, 256x256 not in B.", flat)
        best_a, best_b = (best_of_ours(r) for r in self.reports)
        rows = compare_rows(out)
        # By working set, then width: 64x16 holds as many bytes as 32x32.
        self.assertEqual(list(rows), ["32x32", "64x16", "256x256",
                                      "port-limit", "memory-limit"])
        for size in ("32x32", "64x16", "256x256"):
            with self.subTest(size=size):
                want = ["%.1f" % best_a[size] if size in best_a else "-",
                        "%.1f" % best_b[size] if size in best_b else "-"]
                want.append("%.2f" % (best_b[size] / best_a[size])
                            if size in best_a and size in best_b else "-")
                self.assertEqual(rows[size], want)
        ports = []
        for r in self.reports:
            limit = r["port_limit"]
            ports.append(3 * r["host"]["tsc_hz"] / limit["ticks_per_byte"] /
                         1e9 * limit["cores"])
        self.assertEqual([r["port_limit"]["cores"] for r in self.reports],
                         [1, 2])
        self.assertEqual(rows["port-limit"],
                         ["%.1f" % p for p in ports] +
                         ["%.2f" % (ports[1] / ports[0])])
        # No size beyond the caches: the memory limit was not measured.
        self.assertEqual(rows["memory-limit"], ["-", "-", "-"])
        closing = " ".join(out.split("\n\n")[-1].split())
        self.assertEqual(closing, "A on 1 thread, B on 2 threads: %s." % ", ".join(
            verdict(self.reports, where) for where in
            ("L1", "L2", "beyond the caches", "over all sizes")))

    def test_a_backslash_in_a_string_is_written_escaped_and_read_back(self):
        with open(self.b) as f:
            text = f.read()
        escaped = [path.replace("\\", "\\\\") for path in self.images]
        self.assertIn('"images": ["%s", "%s"]' % tuple(escaped), text)
        self.assertEqual(self.reports[1]["images"], self.images)
        status, out, err = run(["--compare", self.a, self.b])
        self.assertEqual(status, 0, err)
        flat = " ".join(out.split())
        self.assertIn("synthetic pairs. B ", flat)
        self.assertIn("blending %s and %s." % tuple(self.images), flat)
        # Escapes of every kind come back as what they stand for, and no
        # control character reaches the terminal.
        report = json.loads(json.dumps(self.reports[0]))
        report["host"]["cpu"] = 'Zen "5" \\ caf\u00e9 \U0001F600 \x1b[31m'
        path = self.files.write("escapes.json", json.dumps(report).encode())
        status, out, err = run(["--compare", path, self.b])
        self.assertEqual(status, 0, err)
        self.assertIn('Zen "5" \\ caf\u00e9 \U0001F600 ?[31m', out)
        self.assertNotIn("\x1b", out)

    def test_a_file_of_another_format_or_malformed_fails_with_one_line(self):
        with open(self.a) as f:
            text = f.read()
        other = dict(self.reports[0], format=2)
        no_memory = json.loads(text)
        del no_memory["host"]["memory_bytes"]
        words = json.loads(text)
        words["results"][0]["gbps"] = "fast"
        cases = [
            ("format-2", json.dumps(other),
             "format 2; this avgblend-bench reads format 1"),
            ("no-format", '{"version": "0.1.0"}',
             'not an avgblend-bench report (no "format" number)'),
            ("no-memory", json.dumps(no_memory),
             "host.memory_bytes: missing or not a number or null"),
            ("words", json.dumps(words),
             "results[0].gbps: missing or not a number or null"),
            ("empty", "", "line 1: unexpected end"),
            ("truncated", text.rstrip()[:-1],
             "line %d: expected ',' or '}'" % len(text.splitlines())),
            ("trailing-comma", '{"format": 1,\n}',
             "line 2: expected a name in quotes"),
            ("missing-value", '{\n"format": 1,\n"x": [1, 2,\n]}',
             "line 4: expected a value"),
            ("nan", text.replace("null", "NaN", 1), "expected a value"),
            ("raw-tab", '{"cpu": "a\tb"}', "control character in a string"),
            ("bad-escape", '{"cpu": "C:\\x"}', "unknown escape in a string"),
            ("lone-surrogate", '{"cpu": "\\ud800"}', "lone surrogate"),
            ("twice", '{"format": 1, "format": 1}',
             "a name given twice in one object"),
            ("after", text + "x", "more after the end of the value"),
            ("deep", "[" * 100, "nested too deeply"),
            ("huge-number", '{"format": 1e999}', "number out of range"),
            ("not-a-file", None, "No such file or directory"),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                path = (self.files.path(name) if content is None else
                        self.files.write(name, content.encode()))
                status, out, err = run(["--compare", self.a, path])
                self.assertEqual(status, 1, err)
                self.assertTrue(err.startswith(
                    "avgblend-bench: --compare %s: " % path), err)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(out, "")


class ImagesTest(unittest.TestCase):
    def setUp(self):
        self.files = Files()
        self.a = self.files.write("photo.old.bmp", make_bmp(16, 8, 1))
        self.b = self.files.write("b.bmp", make_bmp(16, 8, 2))

    def tearDown(self):
        self.files.remove()

    def test_images_are_loaded_with_avgblends_messages_and_measured(self):
        status, out, err = run([self.a, self.b, "--kernel", VECTOR,
                                "--repeat", "1"])
        self.assertEqual(status, 0, err)
        # The loader's lines are progress, not part of the table.
        self.assertTrue(err.startswith(
            "avgblend-bench: ファイル名 = [photo.old.bmp]\n"
            "avgblend-bench: ビットマップサイズ= 16 x 8\n"
            "avgblend-bench: ファイル名 = [b.bmp]\n"
            "avgblend-bench: ビットマップサイズ= 16 x 8\n"
            "avgblend-bench: measuring 16x8 (1/1)\n"), err)
        self.assertTrue(out.startswith("CPU "), out)
        self.assertNotIn("ファイル名", out)
        rows = [row for row in table_rows(out) if row["check"] == "exact"]
        self.assertEqual([(row["size"], row["kernel"]) for row in rows],
                         [("16x8", VECTOR)])

    def test_loader_failures_end_the_run_with_status_1(self):
        not_bmp = self.files.write("notes.txt", b"hello, this is no bitmap")
        other = self.files.write("c.bmp", make_bmp(16, 4, 3))
        json_path = self.files.path("out.json")
        first = ("avgblend-bench: ファイル名 = [photo.old.bmp]\n"
                 "avgblend-bench: ビットマップサイズ= 16 x 8\n")
        cases = [
            ([self.a, not_bmp], first +
             "avgblend-bench: ファイル名 = [notes.txt]\n"
             "エラー：BMPフォーマットでは無い.\n"),
            ([self.a, self.files.path("missing.bmp")],
             first + "エラー：ファイルのオープンに失敗.\n"),
            ([self.a, other], first +
             "avgblend-bench: ファイル名 = [c.bmp]\n"
             "avgblend-bench: ビットマップサイズ= 16 x 4\n"
             "エラー：画像のサイズが異なります.\n"),
        ]
        for args, message in cases:
            with self.subTest(message=message):
                status, out, err = run(args + ["--json", json_path])
                self.assertEqual(status, 1)
                # In the order printed: the name line before its error.
                self.assertEqual(err, message)
                self.assertEqual(out, "")
                self.assertFalse(os.path.exists(json_path))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
