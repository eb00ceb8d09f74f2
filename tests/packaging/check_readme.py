#!/usr/bin/env python3
"""The top-level README is held to the library it introduces: it names every
function that the C header exports (each of them in the exported-symbol
list, so that a header read wrongly cannot pass), it links every manual page
of section 3 (their one home: the README points to them), each of its
links to a file of the tree leads to one, and it stays short enough to be
read first (at most 300 lines).
Run: check_readme.py HEADER LIST PAGES README [unittest options], where
PAGES is the folder of the section-3 pages' sources (docs/man3)."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_exported_symbols import committed_list  # noqa: E402

HEADER = LIST = PAGES = README = None

MAXIMUM_LINES = 300
# "CVCLIENTCFG_EXPORT unsigned long configureClient(": an exported function
# and its name.
EXPORTED_FUNCTION = re.compile(r"^CVCLIENTCFG_EXPORT\s[^(]*?\b([A-Za-z_]\w*)\s*\(", re.MULTILINE)
# "[text](target)": a Markdown link.
LINK = re.compile(r"\]\(([^)\s]+)\)")


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def exported_functions(header):
    """The names of the functions the header declares with the export macro."""
    return sorted(set(EXPORTED_FUNCTION.findall(header)))


def listed_names(listed):
    """The names of the exported-symbol list: a C symbol's bare name, a C++
    function outside a class by the name before its parameters."""
    names = set()
    for entry in listed:
        name = entry.rpartition("@")[0]
        names.add(name.partition("(")[0])
    return names


def names_in(text, names):
    """The names that the text names, as code (`name`, `name(...)`)."""
    return {name for name in names if re.search(r"`" + re.escape(name) + r"[`(]", text)}


def local_links(text):
    """The link targets that are files of the tree: no address, no anchor of
    this page; without the anchor they lead to."""
    targets = []
    for target in LINK.findall(text):
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        targets.append(target.partition("#")[0])
    return targets


class HelpersTest(unittest.TestCase):
    """The helpers see what the checks below rely on them to see."""

    def test_exported_functions(self):
        header = ("CVCLIENTCFG_EXPORT unsigned long releaseBuffer(char** buffer);\n"
                  "CVCLIENTCFG_EXPORT const char* getStatusName(unsigned long status);\n"
                  "CVCLIENTCFG_EXPORT int _xp_wcstombs(char** target, std::wstring text);\n"
                  "/* CVCLIENTCFG_EXPORT in a comment */ unsigned long notExported(void);\n"
                  "class CVCLIENTCFG_EXPORT SupportedApp {\n")
        self.assertEqual(exported_functions(header), ["_xp_wcstombs", "getStatusName", "releaseBuffer"])

    def test_names_in(self):
        text = "call `configureClient(declaration, &message)`, then `releaseBuffer`; joinRecords unquoted"
        self.assertEqual(names_in(text, ["configureClient", "releaseBuffer", "joinRecords", "getStatusName"]),
                         {"configureClient", "releaseBuffer"})
        self.assertEqual(names_in("`getStatusNames`", ["getStatusName"]), set())

    def test_local_links(self):
        text = "[a](docs/man3/joinRecords.3) [b](#quick-start) [c](https://example.org/x) [d](bench/README.md#figures)"
        self.assertEqual(local_links(text), ["docs/man3/joinRecords.3", "bench/README.md"])


class ReadmeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme = read(README)
        cls.functions = exported_functions(read(HEADER))
        cls.listed = listed_names(committed_list(read(LIST)))

    def test_the_header_exports_the_listed_functions(self):
        # Guards the header's reading: each name is an exported symbol.
        self.assertIn("configureClient", self.functions)
        self.assertEqual([name for name in self.functions if name not in self.listed], [],
                         "functions of the header that the exported-symbol list does not hold")

    def test_every_exported_function_is_named(self):
        missing = sorted(set(self.functions) - names_in(self.readme, self.functions))
        self.assertEqual(missing, [], "exported functions that README.md does not name as `name` or `name(...)`")

    def test_every_manual_page_is_linked(self):
        pages = sorted("docs/man3/" + page for page in os.listdir(PAGES) if page.endswith(".3"))
        self.assertIn("docs/man3/libcvclientcfg.3", pages)
        linked = set(local_links(self.readme))
        self.assertEqual([page for page in pages if page not in linked], [],
                         "section-3 pages that README.md does not link")

    def test_every_link_leads_to_a_file(self):
        top = os.path.dirname(os.path.abspath(README))
        broken = [target for target in local_links(self.readme) if not os.path.exists(os.path.join(top, target))]
        self.assertEqual(broken, [], "links of README.md to files that are not in the tree")

    def test_short(self):
        lines = self.readme.count("\n")
        self.assertLessEqual(lines, MAXIMUM_LINES, "README.md has %d lines, more than %d" % (lines, MAXIMUM_LINES))


if __name__ == "__main__":
    if len(sys.argv) >= 5:
        HEADER, LIST, PAGES, README = sys.argv[1:5]
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
    else:
        sys.exit("usage: check_readme.py HEADER LIST PAGES README [unittest options]")
