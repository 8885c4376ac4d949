#!/usr/bin/env python3
"""Writes the zip's README.txt for Windows users:

    make_windows_readme.py TEMPLATE MANUAL OUTPUT

TEMPLATE is docs/README-windows.txt, whose line "@MESSAGES@" becomes every
message of the manual page MANUAL (docs/avgblend.1, the one table of the
messages and their meanings in English), as plain text. OUTPUT is UTF-8
with a byte-order mark and CR LF line ends, as Notepad of every Windows
version reads it."""

import re
import sys
import textwrap

MARK = "@MESSAGES@"
WIDTH = 76

# The escapes the manual's messages section uses, as plain text.
ESCAPES = [("\\fI", ""), ("\\fB", ""), ("\\fR", ""), ("\\fP", ""),
           ("\\~", " "), ("\\(lq", '"'), ("\\(rq", '"'), ("\\(dq", '"'),
           ("\\(mu", "x"), ("\\-", "-"), ("\\&", ""), ("\\:", ""),
           ("\\e", "\\")]
# Font macros: their arguments, joined (the alternating ones without a
# space between).
FONT_MACROS = {"B": " ", "I": " ", "BI": "", "IB": "", "BR": "", "RB": "",
               "IR": "", "RI": ""}


# The manual's sections a meaning refers to, by this file's own headings.
SECTIONS = [("THE COUNTER", '"The counter" above')]


def plain(text):
    for escape, replacement in ESCAPES:
        text = text.replace(escape, replacement)
    for section, heading in SECTIONS:
        text = text.replace(section, heading)
    if "\\" in text:
        raise ValueError(f"an escape this script does not know: {text!r}")
    return text


def arguments(line):
    """A macro line's arguments: words, or double-quoted strings in which
    "" stands for one quote."""
    found = []
    for quoted, word in re.findall(r'"((?:[^"]|"")*)"?|(\S+)', line):
        found.append(quoted.replace('""', '"') if quoted or not word
                     else word)
    return found


def text_of(line):
    """What a line of the manual shows, macro or text."""
    if not line.startswith("."):
        return plain(line)
    name, _, rest = line[1:].partition(" ")
    if name not in FONT_MACROS:
        raise ValueError(f"a macro this script does not know: {line!r}")
    return plain(FONT_MACROS[name].join(arguments(rest)))


def messages(manual):
    """The DIAGNOSTICS section as (heading, [(message, meaning)], notes):
    each .TP entry, and the paragraphs (.PP) that follow a group's
    entries."""
    lines = manual.split("\n")
    start = lines.index(".SH DIAGNOSTICS")
    groups = []
    entry = None
    for line in lines[start + 1:]:
        if line.startswith(".SH"):
            break
        if line.startswith(".SS "):
            groups.append((plain(line[4:]), [], []))
            entry = None
        elif line == ".TP":
            entry = []
            groups[-1][1].append(entry)
        elif line == ".PP":
            entry = []
            groups[-1][2].append(entry)
        elif (line.startswith(".\\\"") or line.startswith(".ad") or
              line == ".locale-note"):
            # (the note on locales is for man alone)
            continue
        elif entry is not None:
            entry.append(text_of(line))
    return [(heading, [(e[0], " ".join(e[1:])) for e in entries],
             [" ".join(n) for n in notes])
            for heading, entries, notes in groups]


def render(groups):
    out = []
    for heading, entries, notes in groups:
        out += ["", "  " + heading]
        for message, meaning in entries:
            out.append("    " + message)
            out += textwrap.wrap(meaning, WIDTH, initial_indent=" " * 6,
                                 subsequent_indent=" " * 6)
        for note in notes:
            out += textwrap.wrap(note, WIDTH, initial_indent=" " * 4,
                                 subsequent_indent=" " * 4)
    return "\n".join(out)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        template = f.read()
    with open(argv[2], encoding="utf-8") as f:
        manual = f.read()
    if template.count(MARK + "\n") != 1:
        print(f"{argv[1]}: no line {MARK}", file=sys.stderr)
        return 1
    text = template.replace(MARK + "\n", render(messages(manual)) + "\n")
    with open(argv[3], "wb") as f:
        f.write(b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
