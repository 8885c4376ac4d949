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

# (Not pthread_create: a sanitizer's runtime brings its own.)
KERNEL_SYMBOLS = re.compile(
    r"BlendBytes(Sse2|Avx2|Threaded|ByteLoop)|OrBytes|InitBlendDispatch"
    r"|ChooseBlendKernel|CpuidLeaf|RunWorker")
# pavgb and its VEX form, and any 256-bit register.
VECTOR_BLEND = re.compile(r"\b(v?pavgb)\b|%ymm")


def symbols(path):
    done = subprocess.run(["nm", "--demangle", path], capture_output=True,
                          text=True, check=True)
    return done.stdout


def disassembly(path):
    done = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path],
                          capture_output=True, text=True, check=True)
    return done.stdout


class ProgramBinaryTest(unittest.TestCase):
    def test_program_has_the_byte_loop_and_no_fast_kernel(self):
        names = symbols(AVGBLEND)
        self.assertIn("BlendPlanes", names)
        self.assertIn("ReadCycleCounter", names)
        found = sorted(set(m.group(0) for m in KERNEL_SYMBOLS.finditer(names)))
        self.assertEqual(found, [])

    def test_program_has_no_pavgb_and_no_256_bit_register(self):
        code = disassembly(AVGBLEND)
        found = [line.strip() for line in code.splitlines()
                 if VECTOR_BLEND.search(line)]
        self.assertEqual(found[:5], [])

    def test_the_checks_see_the_kernels_where_they_are(self):
        names = symbols(BENCH)
        for name in ("BlendBytesSse2", "BlendBytesAvx2", "BlendBytesThreaded",
                     "InitBlendDispatch"):
            self.assertIn(name, names)
        code = disassembly(BENCH)
        self.assertTrue(re.search(r"\bvpavgb\b", code))
        self.assertTrue(re.search(r"\bpavgb\b", code))
        self.assertIn("%ymm", code)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
