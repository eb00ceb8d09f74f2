#!/usr/bin/env python3
"""Prints the example of a section 3 manual page as C source, or with
--link how its SYNOPSIS says to link (the pkg-config command it names).

Run: man_example.py [--link] PAGE.3
The example is the first .EX/.EE block of the EXAMPLES section. Only the
escapes such an example uses are turned back into text; any other escape
fails, so that what is compiled is what the page shows.
"""
import re
import sys

ESCAPES = {r"\(aq": "'", r"\(dq": '"', r"\e": "\\", r"\-": "-", r"\&": ""}


def unescaped(line):
    for escape, text in ESCAPES.items():
        line = line.replace(escape, text)
    return line


def example(page):
    section = re.search(r"^\.SH EXAMPLES?\n(.*?)(?=^\.SH |\Z)", page, re.DOTALL | re.MULTILINE)
    block = section and re.search(r"^\.EX\n(.*?)^\.EE\n", section.group(1), re.DOTALL | re.MULTILINE)
    if not block:
        raise SystemExit("the page has no .EX block in its EXAMPLES section")
    # Escapes are taken apart before "\\" is turned into a backslash.
    raw = block.group(1)
    leftover = re.sub(r"\\\(aq|\\\(dq|\\e|\\-|\\&", "", raw)
    if "\\" in leftover:
        raise SystemExit("the example holds an escape this script does not know: %r"
                         % leftover[leftover.index("\\"):][:6])
    return "".join(unescaped(line) + "\n" for line in raw.splitlines())


def link(page):
    synopsis = re.search(r"^\.SH SYNOPSIS\n(.*?)(?=^\.SH )", page, re.DOTALL | re.MULTILINE)
    command = synopsis and re.search(r'"(pkg\\-config[^"]*)"', synopsis.group(1))
    if not command:
        raise SystemExit("the SYNOPSIS names no pkg-config command")
    return "$(%s)" % unescaped(command.group(1))


def main(arguments):
    want_link = arguments[:1] == ["--link"]
    paths = arguments[1:] if want_link else arguments
    if len(paths) != 1:
        raise SystemExit("usage: man_example.py [--link] PAGE.3")
    with open(paths[0], encoding="utf-8") as page_file:
        page = page_file.read()
    print(link(page) if want_link else example(page), end="\n" if want_link else "")


if __name__ == "__main__":
    main(sys.argv[1:])
