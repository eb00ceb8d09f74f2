#!/usr/bin/env python3
"""The library exports exactly the committed list of symbols, each in the
library's version node. Run: check_exported_symbols.py NM LIBRARY LIST."""
import re
import subprocess
import sys
import unittest

VERSION_NODE = "CVCLIENTCFG_1"
NM_LINE = re.compile(r"^\S+ (\S) (.*)$")

NM = LIBRARY = LIST = None


def exported_symbols(nm_output):
    """(name, version) of each defined dynamic symbol, the version node's own
    absolute symbol left out."""
    symbols = []
    for line in nm_output.splitlines():
        match = NM_LINE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        if kind == "A" and name == VERSION_NODE:
            continue
        # "name@@NODE" (the default version) or "name@NODE"; no demangled
        # C++ name holds "@".
        base, _, version = name.partition("@")
        symbols.append((base, version.lstrip("@")))
    return symbols


def committed_list(text):
    return [line for line in text.splitlines() if line and not line.startswith("#")]


def differences(actual_names, expected_names):
    """Lines '+ name' for a name exported beyond the list, '- name' for one of
    the list that is not exported. Names are compared as a set: demangling
    gives the complete and the base constructor (and the destructors) one
    name, and compilers differ in which of them they emit (clang leaves out
    the complete constructor of an abstract class)."""
    actual = set(actual_names)
    expected = set(expected_names)
    return (["+ " + name for name in sorted(actual - expected)]
            + ["- " + name for name in sorted(expected - actual)])


class ExportedSymbols(unittest.TestCase):
    def test_the_library_exports_exactly_the_committed_list(self):
        output = subprocess.run([NM, "-D", "--defined-only", "-C", LIBRARY], check=True,
                                capture_output=True, text=True).stdout
        symbols = exported_symbols(output)
        with open(LIST, encoding="utf-8") as listing:
            expected = committed_list(listing.read())
        self.assertGreater(len(expected), 0)
        self.assertEqual(len(expected), len(set(expected)), "a name is listed twice in " + LIST)
        self.assertEqual(differences([name for name, _ in symbols], expected), [],
                         "exported (+) or missing (-) against " + LIST)
        unversioned = [name for name, version in symbols if version != VERSION_NODE]
        self.assertEqual(unversioned, [], "symbols outside the version node " + VERSION_NODE)


class Comparison(unittest.TestCase):
    """The comparison itself notices one symbol more and one fewer."""
    NM_OUTPUT = ("0000000000000000 A CVCLIENTCFG_1\n"
                 "00000000000070a0 T configureClient@@CVCLIENTCFG_1\n"
                 "0000000000006710 T FileSystem::FileSystem()@@CVCLIENTCFG_1\n"
                 "0000000000006710 T FileSystem::FileSystem()@@CVCLIENTCFG_1\n"
                 "00000000000070c0 T stray()\n")

    def test_reads_names_and_versions_without_the_version_node(self):
        self.assertEqual(exported_symbols(self.NM_OUTPUT),
                         [("configureClient", VERSION_NODE), ("FileSystem::FileSystem()", VERSION_NODE),
                          ("FileSystem::FileSystem()", VERSION_NODE), ("stray()", "")])

    def test_one_more_and_one_fewer_are_both_reported(self):
        names = [name for name, _ in exported_symbols(self.NM_OUTPUT)]
        listed = ["configureClient", "FileSystem::FileSystem()", "releaseBuffer"]
        self.assertEqual(differences(names, listed), ["+ stray()", "- releaseBuffer"])
        self.assertEqual(differences(names, names), [])

    def test_comments_and_blank_lines_of_the_list_are_not_symbols(self):
        self.assertEqual(committed_list("# header\n\nconfigureClient\n"), ["configureClient"])


if __name__ == "__main__":
    NM, LIBRARY, LIST = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
