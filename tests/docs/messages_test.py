"""Every line the program prints is in the manual page, so that its meaning
in English can be looked up."""

import glob
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The program's own code; the bench has messages of its own.
SOURCES = ["app", "bitmap", "blend", "platform/linux", "platform/windows"]

# printf, fprintf or PrintUtf8 and its format (after the stream, stdout,
# stderr or one passed in): adjacent string literals, with the <cinttypes>
# macros that may stand between them.
CALL = re.compile(r'\b(?:f?printf|PrintUtf8)\(\s*(?:[A-Za-z_]\w*\s*,\s*)?'
                  r'((?:"(?:[^"\\]|\\.)*"\s*|PRI[a-z0-9]+\s*)+)')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"|(PRI[a-z0-9]+)')
# A conversion in a format; the documents name the value instead.
CONVERSION = re.compile(r'%[-+ #0-9.]*(?:hh|h|ll|l|z|j|t)?[a-zA-Z]')


def formats():
    """Each format the program prints, as the C source spells it out."""
    found = {}
    for folder in SOURCES:
        for path in sorted(glob.glob(os.path.join(ROOT, folder, "**", "*.cpp"),
                                     recursive=True)):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for call in CALL.finditer(text):
                parts = []
                for literal, macro in LITERAL.findall(call.group(1)):
                    # PRIu64 and its kind stand for a length and a letter.
                    parts.append("llu" if macro else
                                 literal.replace('\\"', '"')
                                 .replace("\\n", "\n"))
                found.setdefault("".join(parts).strip(), path)
    return found


def pattern(fmt):
    pieces = [re.escape(p) for p in CONVERSION.split(fmt)]
    return re.compile(".+?".join(pieces))


def manual_text():
    # One line per paragraph, so no message is broken across lines.
    return subprocess.run(
        ["groff", "-k", "-man", "-Tutf8", "-P-cbou", "-rLL=2000n",
         os.path.join(ROOT, "docs", "avgblend.1")],
        capture_output=True, check=True, text=True).stdout


class MessagesTest(unittest.TestCase):
    def test_every_message_is_explained(self):
        found = formats()
        # The reader finds them all: a format missed here hides the rest.
        self.assertIn("counter= %llu", found)
        self.assertIn("エラー：ファイルのオープンに失敗.", found)
        manual = manual_text()
        for fmt, path in found.items():
            if not CONVERSION.sub("", fmt).strip():
                continue
            with self.subTest(message=fmt):
                self.assertTrue(pattern(fmt).search(manual),
                                f"{os.path.relpath(path, ROOT)} prints it; "
                                "docs/avgblend.1 does not list it")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
