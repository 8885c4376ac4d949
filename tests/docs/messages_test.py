"""Every line the program prints is in the manual page, so that its meaning
in English can be looked up, and every line the page lists is one the
program prints."""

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


# A tag of the manual's DIAGNOSTICS: .B "text" or .BI "text" PLACEHOLDER ...
TAG = re.compile(r'^\.(B|BI) (.*)$')
ARGUMENT = re.compile(r'"((?:[^"]|"")*)"|(\S+)')
# The troff escapes the tags use, as they print.
ESCAPES = {"\\(dq": '"', "\\:": "", "\\-": "-", "\\e": "\\"}


def manual_tags():
    """Each message the manual's DIAGNOSTICS lists, its placeholders (the
    italic parts of .BI) in angle brackets."""
    with open(os.path.join(ROOT, "docs", "avgblend.1"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index(".SH DIAGNOSTICS")
    end = next(i for i in range(start + 1, len(lines))
               if lines[i].startswith(".SH "))
    tags = []
    for i in range(start, end - 1):
        match = TAG.match(lines[i + 1]) if lines[i] == ".TP" else None
        if not match:
            continue
        args = [q if q or not w else w
                for q, w in ARGUMENT.findall(match.group(2))]
        if match.group(1) == "B":
            text = " ".join(args)
        else:
            text = "".join(a if k % 2 == 0 else f"<{a}>"
                           for k, a in enumerate(args))
        for escape, shown in ESCAPES.items():
            text = text.replace(escape, shown)
        tags.append(text)
    return tags


def printed_by(fmt, tag):
    """Whether the program's format fmt prints the manual's tag, a
    conversion standing for placeholders or for a text of the page's own
    (the prompt's file type)."""
    pieces = [re.escape(p) for p in CONVERSION.split(fmt)]
    value = "(?:(?:<[^<>]+>)*|[^<>]*)"
    return re.fullmatch(value.join(pieces), tag) is not None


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

    def test_every_message_listed_is_printed(self):
        found = [fmt for fmt in formats() if CONVERSION.sub("", fmt).strip()]
        tags = manual_tags()
        # The reader finds them all.
        self.assertIn("counter= <N>", tags)
        self.assertIn("エラー：ファイルのオープンに失敗.", tags)
        for tag in tags:
            with self.subTest(message=tag):
                self.assertNotIn("\\", tag, "an escape the test cannot read")
                self.assertTrue(any(printed_by(fmt, tag) for fmt in found),
                                "docs/avgblend.1 lists it; no source prints "
                                "it")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
