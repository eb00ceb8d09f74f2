#!/usr/bin/env python3
"""Text shown to people: escapes, the locale's encoding, the messages that
name the locale. Run: see harness.py."""
import os
import unittest

from harness import json_result, latin1_environment, main, run, StandInCase, warnings_of


class ShownText(StandInCase):
    # (character in a key, how standard error shows it)
    CHARACTERS = [("\u200b", "\\u200b"), ("\u200f", "\\u200f"), ("\u2028", "\\u2028"), ("\u2029", "\\u2029"),
                  ("\u202a", "\\u202a"), ("\u202e", "\\u202e"), ("\u2060", "\\u2060"), ("\u2064", "\\u2064"),
                  ("\u2066", "\\u2066"), ("\u2069", "\\u2069"), ("\ufeff", "\\ufeff"), ("\u00ad", "\\u00ad"),
                  ("\u0600", "\\u0600"), ("\U000e0041", "\\U000e0041"), ("\x85", "\\x85"), ("\x7f", "\\x7f"),
                  ("\\", "\\\\"), ("\u00e9", "\u00e9"), ("\u200a", "\u200a"), ("\U0001f600", "\U0001f600")]

    def test_invisible_and_format_characters_in_a_key_are_shown_escaped(self):
        for character, shown in self.CHARACTERS:
            with self.subTest(character=character):
                key = "NOTE" + character + "X"
                result = run(["--json", "check", ";" + key + "=1"])
                document = json_result(self, result)
                self.assertEqual(warnings_of(document), [(1, "unknown_key", key)])
                self.assertIn(("(key 'NOTE%sX')" % shown).encode(), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                # Beside the exact key, the one the tool shows.
                self.assertEqual(document["warnings"][0]["shown"], "NOTE%sX" % shown)
                self.assertEqual(document["explanation"][0]["shown"], "NOTE%sX" % shown)

    def test_the_key_shown_in_json_is_the_one_standard_error_shows_in_the_locale(self):
        # A soft hyphen and an e-acute in Latin-1: the one escaped, the other
        # written in the locale's encoding on standard error, in UTF-8 in JSON.
        result = run(["--json", "check", ";A\udcadB\udce9=1"], environment=latin1_environment(self))
        warning = json_result(self, result)["warnings"][0]
        self.assertEqual((warning["key"], warning["shown"]), ("A\u00adB\u00e9", "A\\u00adB\u00e9"))
        self.assertIn(b"(key 'A\\u00adB\xe9')", result.stderr)

    def test_a_file_name_is_shown_escaped_the_same_way(self):
        for name, shown in ((b"a\xe2\x80\xaeb", b"a\\u202eb"), (b"a\xffb", b"a\\xffb"), (b"a\\nb", b"a\\\\nb")):
            with self.subTest(name=name):
                path = os.path.join(self.folder.name.encode(), name)
                result = self.run_with_stand_in(["configure", "--file", os.fsdecode(path)])
                self.assertEqual(result.returncode, 3)
                self.assertIn(shown + b"'", result.stderr)

    def test_a_leading_byte_order_mark_gets_a_warning_of_its_own(self):
        for option, content, first_key in (("--records", b"\xef\xbb\xbfFILESYSTEM=STANDARD\n", "\ufeffFILESYSTEM"),
                                           ("--file", b"\xef\xbb\xbf;FILESYSTEM=STANDARD\n", ";FILESYSTEM")):
            for via in ("file", "stdin"):
                with self.subTest(option=option, via=via):
                    source = self.write_file("input", content) if via == "file" else "-"
                    result = self.run_with_stand_in(["--json", "configure", option, source],
                                                    stdin=content if via == "stdin" else b"")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    document = json_result(self, result)
                    self.assertEqual(warnings_of(document)[0], (0, "byte_order_mark", ""))
                    self.assertEqual(warnings_of(document)[1][2], first_key)
                    lines = result.stderr.splitlines()
                    self.assertIn(b"byte-order mark", lines[0])
                    if option == "--records":
                        self.assertIn(b"(key '\\ufeffFILESYSTEM')", result.stderr)
                    self.assertNotIn("\ufeff".encode(), result.stderr)
                    # Passed on as it is: the library reads what the file holds.
                    self.assertIn(b"\xef\xbb\xbf", self.record())
                    result = self.run_with_stand_in(["--strict", "configure", option, source],
                                                    stdin=content if via == "stdin" else b"")
                    self.assertEqual(result.returncode, 5)

    def test_no_byte_order_mark_warning_without_one_at_the_start(self):
        for content in (b";FILESYSTEM=STANDARD\n", b";FILESYSTEM=STANDARD;NOTE=\xef\xbb\xbf\n", b"\xef\xbb;A=1"):
            with self.subTest(content=content):
                result = self.run_with_stand_in(["configure", "--file", self.write_file("d", content)])
                self.assertNotIn(b"byte-order mark", result.stderr)


class EncodingMessages(unittest.TestCase):
    def test_the_message_names_the_variable_the_locale_and_why(self):
        # (environment, words the line holds, words it must not hold)
        cases = [({"LC_ALL": "xx_YY.UTF-8"}, [b"LC_ALL", b"'xx_YY.UTF-8'", b"not installed", b"ASCII only"], []),
                 ({"LC_ALL": "", "LANG": "xx_YY.UTF-8"}, [b"LANG", b"not installed"], []),
                 ({"LC_ALL": "", "LC_CTYPE": "C"}, [b"LC_CTYPE", b"'C'", b"ASCII only"], [b"not installed"]),
                 ({"LC_ALL": ""}, [b"none of LC_ALL, LC_CTYPE and LANG", b"ASCII only"], []),
                 ({"LC_ALL": "LC_CTYPE=C.UTF-8;LC_NUMERIC=C"}, [b"LC_ALL", b"not installed", b"ASCII only"], []),
                 ({"LC_ALL": "C.UTF-8"}, [b"LC_ALL", b"encoding UTF-8"], [b"ASCII only"]),
                 # The library takes this name as C.UTF-8: the reason given
                 # is the encoding it used, not a second reading of the name.
                 ({"LC_ALL": "C.UTF-8;"}, [b"'C.UTF-8;'", b"encoding UTF-8"], [b"ASCII only", b"not installed"]),
                 # The value as it is, escaped: no second line, no colour.
                 ({"LC_ALL": "xx\n\x1b[31m"}, [b"'xx\\n\\x1b[31m'", b"not installed"], []),
                 ({"LC_ALL": "de\u202e.UTF-8"}, [b"'de\\xe2\\x80\\xae.UTF-8'"], [])]
        for environment, words, absent in cases:
            for command in ("configure", "check"):
                with self.subTest(environment=environment, command=command):
                    result = run([command, "\udcff;A=1"], environment=environment)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    for word in words:
                        self.assertIn(word, result.stderr)
                    for word in absent:
                        self.assertNotIn(word, result.stderr)


if __name__ == "__main__":
    main()
