#!/usr/bin/env python3
"""The library exports exactly the committed list of symbols, each in the
version node the list gives it. Run: check_exported_symbols.py NM LIBRARY LIST."""
import re
import subprocess
import sys
import unittest

NM_LINE = re.compile(r"^\S+ (\S) (.*)$")

NM = LIBRARY = LIST = None


def exported_symbols(nm_output):
    """(name, version) of each defined dynamic symbol, the version nodes' own
    absolute symbols left out."""
    symbols = []
    for line in nm_output.splitlines():
        match = NM_LINE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        if kind == "A" and name.startswith("CVCLIENTCFG_"):
            continue
        # "name@@NODE" (the default version) or "name@NODE"; no demangled
        # C++ name holds "@".
        base, _, version = name.partition("@")
        symbols.append((base, version.lstrip("@")))
    return symbols


def committed_list(text):
    """The listed symbols, each "name@NODE"."""
    return [line for line in text.splitlines() if line and not line.startswith("#")]


def versioned(symbols):
    """ "name@NODE" for each (name, version); "name@" for an unversioned one."""
    return [name + "@" + version for name, version in symbols]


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
        # A symbol in another node than the listed one shows as one more and
        # one fewer.
        self.assertEqual(differences(versioned(symbols), expected), [],
                         "exported (+) or missing (-) against " + LIST)


class Comparison(unittest.TestCase):
    """The comparison itself notices one symbol more and one fewer."""
    NM_OUTPUT = ("0000000000000000 A CVCLIENTCFG_1\n"
                 "0000000000000000 A CVCLIENTCFG_1.1\n"
                 "00000000000070a0 T configureClient@@CVCLIENTCFG_1\n"
                 "0000000000006710 T FileSystem::FileSystem()@@CVCLIENTCFG_1\n"
                 "0000000000006710 T FileSystem::FileSystem()@@CVCLIENTCFG_1\n"
                 "0000000000006800 T later()@@CVCLIENTCFG_1.1\n"
                 "00000000000070c0 T stray()\n")

    def test_reads_names_and_versions_without_the_version_nodes(self):
        self.assertEqual(exported_symbols(self.NM_OUTPUT),
                         [("configureClient", "CVCLIENTCFG_1"), ("FileSystem::FileSystem()", "CVCLIENTCFG_1"),
                          ("FileSystem::FileSystem()", "CVCLIENTCFG_1"), ("later()", "CVCLIENTCFG_1.1"),
                          ("stray()", "")])

    def test_one_more_one_fewer_and_one_in_another_node_are_all_reported(self):
        names = versioned(exported_symbols(self.NM_OUTPUT))
        listed = ["configureClient@CVCLIENTCFG_1", "FileSystem::FileSystem()@CVCLIENTCFG_1",
                  "later()@CVCLIENTCFG_1", "releaseBuffer@CVCLIENTCFG_1"]
        self.assertEqual(differences(names, listed),
                         ["+ later()@CVCLIENTCFG_1.1", "+ stray()@", "- later()@CVCLIENTCFG_1",
                          "- releaseBuffer@CVCLIENTCFG_1"])
        self.assertEqual(differences(names, names), [])

    def test_comments_and_blank_lines_of_the_list_are_not_symbols(self):
        self.assertEqual(committed_list("# header\n\nconfigureClient@CVCLIENTCFG_1\n"),
                         ["configureClient@CVCLIENTCFG_1"])


if __name__ == "__main__":
    NM, LIBRARY, LIST = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
