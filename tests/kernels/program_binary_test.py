"""Reads the built avgblend with nm and objdump: it holds the byte loop it
measures and none of the fast kernels, their dispatch or the threaded
driver. The bench, which links them, shows that the checks can see them."""

import os
import re
import subprocess
import sys
import unittest

AVGBLEND = os.environ.get("AVGBLEND", "avgblend")
BENCH = os.environ.get("AVGBLEND_BENCH", "avgblend-bench")
ARCH = os.environ.get("AVGBLEND_ARCH", "x86")

# (Not pthread_create: a sanitizer's runtime brings its own.)
KERNEL_SYMBOLS = re.compile(
    r"vector_loop::|sve::Combine|BlendBytes(Threaded|ByteLoop)|OrBytes"
    r"|InitBlendDispatch|ChooseBlendKernel|CpuidLeaf|RunWorker")
# A cross build names its own binutils, which read the other architecture.
NM = os.environ.get("AVGBLEND_NM") or "nm"
OBJDUMP = os.environ.get("AVGBLEND_OBJDUMP") or "objdump"
if ARCH == "arm64":
    # A halving or a halving add of 16 bytes at once, and any SVE register.
    VECTOR_BLEND = re.compile(r"\b(u?r?hadd|ushr|usra)\s+v\d+\.16b|\bz\d+\.")
    # What the kernels are built of, as the bench must show it.
    BENCH_KERNELS = ("vector_loop::CombinePlain<neon::Isa", "sve::Combine<",
                     "BlendBytesThreaded", "InitBlendDispatch")
    BENCH_CODE = (r"\busra\s+v\d+\.16b", r"\bstnp\s+q\d+",
                  r"\bstnt1b\s+\{?z\d+\.b", r"\blsr\s+z\d+\.b")
else:
    # pavgb and its VEX form, and any 256- or 512-bit register.
    VECTOR_BLEND = re.compile(r"\b(v?pavgb)\b|%[yz]mm")
    BENCH_KERNELS = ("vector_loop::CombinePlain<sse2::Isa",
                     "vector_loop::CombinePlain<avx2::Isa",
                     "vector_loop::CombinePlain<avx512::Isa",
                     "BlendBytesThreaded", "InitBlendDispatch")
    BENCH_CODE = (r"\bvpavgb\b", r"\bpavgb\b", r"%ymm", r"vpavgb\s+%zmm")


def symbols(path):
    done = subprocess.run([NM, "--demangle", path],
                          capture_output=True, text=True, check=True)
    return done.stdout


def disassembly(path):
    done = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", path],
                          capture_output=True, text=True, check=True)
    return done.stdout


class ProgramBinaryTest(unittest.TestCase):
    def test_program_has_the_byte_loop_and_no_fast_kernel(self):
        names = symbols(AVGBLEND)
        self.assertIn("BlendPlanes", names)
        self.assertIn("ReadCycleCounter", names)
        found = sorted(set(m.group(0) for m in KERNEL_SYMBOLS.finditer(names)))
        self.assertEqual(found, [])

    def test_program_has_no_vector_blend_instruction(self):
        code = disassembly(AVGBLEND)
        found = [line.strip() for line in code.splitlines()
                 if VECTOR_BLEND.search(line)]
        self.assertEqual(found[:5], [])

    def test_the_checks_see_the_kernels_where_they_are(self):
        names = symbols(BENCH)
        for name in BENCH_KERNELS:
            self.assertIn(name, names)
        code = disassembly(BENCH)
        for pattern in BENCH_CODE:
            self.assertTrue(re.search(pattern, code), pattern)
        self.assertTrue(VECTOR_BLEND.search(code))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
