#!/usr/bin/env python3
"""check and explain: the warnings, the empty declaration, the explanation
of each record. Run: see harness.py."""
import os
import unittest

from harness import CLEAN, SECRET, json_result, main, run, StandInCase, warnings_of


class Warnings(StandInCase):
    # (declaration, the warnings as (position, kind, key)); the library's
    # behaviour is unchanged, so every one still configures with status 0.
    CASES = [
        (CLEAN, []),
        (";FILESYSTEM=STANDARD;FORCE_CONFIGURE=YES;CVUSER_DOMAIN=;CVUSER_NAME=op", []),
        (";FILESYSTEM=standard;FORCE_CONFIGURE=yes; CVUSER_NAME=operator",
         [(1, "no_effect", "FILESYSTEM"), (2, "no_effect", "FORCE_CONFIGURE"),
          (3, "blanks_around_key", " CVUSER_NAME")]),
        (";CVUSER_NAME =op;NOTE=a=b", [(1, "blanks_around_key", "CVUSER_NAME "), (2, "unknown_key", "NOTE")]),
        # Every kind of space is a blank, the no-break ones too; a character
        # that only looks like none is not.
        (";\u00a0CVUSER_NAME=a;CVUSER_NAME\u2007=b;\u202fCVUSER_NAME=c;\u3000CVUSER_NAME=d;CVUSER_NAME\u200a=e",
         [(1, "blanks_around_key", "\u00a0CVUSER_NAME"), (2, "blanks_around_key", "CVUSER_NAME\u2007"),
          (3, "blanks_around_key", "\u202fCVUSER_NAME"), (4, "blanks_around_key", "\u3000CVUSER_NAME"),
          (5, "blanks_around_key", "CVUSER_NAME\u200a")]),
        (";\u200bCVUSER_NAME=a;CVUSER_NAME\u2060=b;\u00adCVUSER_NAME=c",
         [(1, "unknown_key", "\u200bCVUSER_NAME"), (2, "unknown_key", "CVUSER_NAME\u2060"),
          (3, "unknown_key", "\u00adCVUSER_NAME")]),
        (";FILESYSTEM_UID=FSSTANDARD;FILESYSTEM_GRT=YES",
         [(1, "unknown_key", "FILESYSTEM_UID"), (2, "unknown_key", "FILESYSTEM_GRT")]),
        (";;JUNK;;FILESYSTEM=STANDARD;", [(1, "no_equals", "")]),
        (";CVUSER_NAME=a;FILESYSTEM=STANDARD;CVUSER_NAME=b", [(1, "overridden", "CVUSER_NAME")]),
        (";FILESYSTEM=STANDARD;FILESYSTEM=STANDARD", [(1, "overridden", "FILESYSTEM")]),
        # The force flag is never cleared: the later record does nothing.
        (";FORCE_CONFIGURE=YES;FORCE_CONFIGURE=NO", [(2, "no_effect", "FORCE_CONFIGURE")]),
        ("=FILESYSTEM=STANDARD=NOTE=x", [(2, "unknown_key", "NOTE")]),
        # A password that holds the separator: its tail is never shown.
        # Given as an argument, the password is warned about too, first.
        (";CVUSER_PWD=ab;cd=" + SECRET + ";tail",
         [(1, "password_in_argument", "CVUSER_PWD"), (2, "unknown_key", ""), (3, "no_equals", "")]),
        (";CVUSER_PWD=a;CVUSER_PWD=" + SECRET,
         [(1, "password_in_argument", "CVUSER_PWD"), (1, "overridden", "CVUSER_PWD")]),
        (";JUNK;CVUSER_PWD=" + SECRET, [(2, "password_in_argument", "CVUSER_PWD"), (1, "no_equals", "")]),
        # An empty password written in the declaration is applied, and said:
        # the record that stands, not one overridden.
        (";CVUSER_NAME=op;CVUSER_PWD=",
         [(2, "password_in_argument", "CVUSER_PWD"), (2, "empty_password", "CVUSER_PWD")]),
        (";CVUSER_PWD=;CVUSER_PWD=" + SECRET,
         [(1, "password_in_argument", "CVUSER_PWD"), (1, "overridden", "CVUSER_PWD")]),
        (";CVUSER_PWD=" + SECRET + ";CVUSER_PWD=",
         [(1, "password_in_argument", "CVUSER_PWD"), (1, "overridden", "CVUSER_PWD"),
          (2, "empty_password", "CVUSER_PWD")]),
        (";CVUSER_PWD= ", [(1, "password_in_argument", "CVUSER_PWD")]),
        # Shown escaped on standard error: a line end or a terminal's control
        # sequence in a key must not break or rewrite the warning lines.
        (";A\nB=1;\x1b[2J\x9b2J=2", [(1, "unknown_key", "A\nB"), (2, "unknown_key", "\x1b[2J\x9b2J")]),
    ]

    def test_each_record_that_does_nothing_is_named_by_position_and_key(self):
        for command in ("configure", "check"):
            for declaration, expected in self.CASES:
                with self.subTest(command=command, declaration=declaration):
                    result = run(["--json", command, "--", declaration])
                    document = json_result(self, result)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(warnings_of(document), expected)
                    # Printable ASCII is shown as it is (the escapes: ShownText).
                    for warning in document["warnings"]:
                        if all(" " <= character <= "~" and character != "\\" for character in warning["key"]):
                            self.assertEqual(warning["shown"], warning["key"])
                    lines = [line for line in result.stderr.splitlines() if b"warning: record" in line]
                    records = [warning for warning in expected if warning[1] != "password_in_argument"]
                    self.assertEqual(len(lines), len(records), result.stderr)
                    self.assertEqual(b"process list" in result.stderr, records != expected, result.stderr)
                    for line, (position, _, _) in zip(lines, records):
                        self.assertIn(b"record %d" % position, line)
                    for line in result.stderr.splitlines():
                        self.assertTrue(line.startswith(b"cvclientcfg: "), result.stderr)
                    self.assertNotIn(b"\x1b", result.stderr)
                    self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)

    def test_a_person_gets_a_few_lines_and_json_every_warning(self):
        declaration = ";" + ";".join("UNKNOWN_%d=x" % number for number in range(30))
        result = run(["--json", "check", declaration])
        self.assertEqual(len(json_result(self, result)["warnings"]), 30)
        self.assertEqual(result.stderr.count(b"\n"), 21)
        self.assertIn(b"10 more", result.stderr)


class EmptyDeclaration(StandInCase):
    # No records at all: most often a template or a variable that came out
    # empty. The library applies it like any other.
    EMPTY = ["", ";", ";;;", "|", "=="]
    LINE = b"cvclientcfg: warning: the declaration has no records; it declares nothing\n"

    def test_is_named_by_a_warning_of_its_own_and_still_applied(self):
        for command in ("configure", "check"):
            for declaration in self.EMPTY:
                with self.subTest(command=command, declaration=declaration):
                    result = run(["--json", command, "--", declaration])
                    document = json_result(self, result)
                    self.assertEqual((result.returncode, document["status"]), (0, 0))
                    self.assertEqual(warnings_of(document), [(0, "empty_declaration", "")])
                    self.assertEqual(result.stderr, self.LINE)
            with self.subTest(command=command, via="file"):
                result = run([command, "--file", self.write_file("empty", b"\n")])
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", self.LINE))

    def test_a_declaration_with_any_record_is_not_empty(self):
        for declaration in [";JUNK", ";;A=1;;", "=A", ";=x"]:
            with self.subTest(declaration=declaration):
                kinds = [kind for _, kind, _ in warnings_of(json_result(self, run(["--json", "check", declaration])))]
                self.assertNotIn("empty_declaration", kinds)


class Explain(unittest.TestCase):
    def test_every_record_in_order_with_what_it_does_and_the_password_hidden(self):
        declaration = ";FILESYSTEM=STANDARD;CVUSER_PWD=%s;CVUSER_NAME=a;CVUSER_NAME=b;FORCE_CONFIGURE=yes;X" % SECRET
        result = run(["check", "--explain", declaration])
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().splitlines()
        self.assertEqual([line.split(":")[0] for line in lines], ["record %d" % n for n in range(1, 7)])
        expectations = ["FILESYSTEM=STANDARD: enables agent 1", "CVUSER_PWD=***: sets the account's password",
                        "CVUSER_NAME=a: nothing: overridden by record 4", "CVUSER_NAME=b: sets the account's user name",
                        "FORCE_CONFIGURE=***: nothing", "nothing"]
        for line, expected in zip(lines, expectations):
            self.assertIn(expected, line)
        self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)

    def test_a_value_that_does_nothing_after_the_password_is_not_shown(self):
        # It may be the tail of a password that holds the separator.
        result = run(["check", "--explain", ";FORCE_CONFIGURE=no;CVUSER_PWD=ab;FILESYSTEM=" + SECRET])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"record 1: FORCE_CONFIGURE=no: nothing", result.stdout)
        self.assertIn(b"record 3: FILESYSTEM=***: nothing", result.stdout)
        self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)

    def test_control_characters_are_shown_escaped_one_line_a_record(self):
        result = run(["check", "--explain", ";CVUSER_NAME=a\rb;K\x1b[2J=1"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode().split("\n"),
                         ["record 1: CVUSER_NAME=a\\rb: sets the account's user name",
                          "record 2: K\\x1b[2J=***: nothing: no setting and no agent takes this key", ""])

    def test_with_json_the_explanation_goes_to_standard_error(self):
        result = run(["--json", "--explain", "check", CLEAN])
        self.assertEqual(json_result(self, result)["warnings"], [])
        self.assertIn(b"record 1: FILESYSTEM=STANDARD", result.stderr)


class ExplanationInJson(StandInCase):
    DECLARATION = (";FILESYSTEM=STANDARD;CVUSER_NAME=a;CVUSER_NAME=b\x1b[2J;K\u202e=v;FORCE_CONFIGURE=yes;JUNK;"
                   "CVUSER_PWD=" + SECRET + ";FILESYSTEM=" + SECRET + ";TAIL=" + SECRET + ";cvuser_pwd:" + SECRET + "=")
    # (position, key, shown, value, does)
    EXPLANATION = [
        (1, "FILESYSTEM", "FILESYSTEM", "STANDARD", "enables agent 1 (FSSTANDARD)"),
        (2, "CVUSER_NAME", "CVUSER_NAME", "a", "nothing: overridden by record 3"),
        (3, "CVUSER_NAME", "CVUSER_NAME", "b\\x1b[2J", "sets the account's user name"),
        (4, "K\u202e", "K\\u202e", "***", "nothing: no setting and no agent takes this key"),
        (5, "FORCE_CONFIGURE", "FORCE_CONFIGURE", "yes", "nothing: this value has no effect"),
        (6, None, None, None, "nothing: passed over"),
        (7, "CVUSER_PWD", "CVUSER_PWD", "***", "sets the account's password"),
        # After the password: a known key's value that does nothing, hidden;
        # an unknown key, hidden whole; a mistyped password, hidden whole.
        (8, "FILESYSTEM", "FILESYSTEM", "***", "nothing: this value has no effect"),
        (9, None, None, None, "nothing: no setting and no agent takes this key"),
        (10, None, None, None, "nothing: a password record typed wrongly"),
    ]

    # The tool's verdict on each record's key: the password, one typed wrongly, or neither.
    PASSWORD = {7: "exact", 10: "mistyped"}

    def expected(self):
        return [dict(zip(("position", "key", "shown", "value", "does"), entry), password=self.PASSWORD.get(entry[0]))
                for entry in self.EXPLANATION]

    def test_every_record_is_explained_with_or_without_explain_and_as_the_lines_say(self):
        path = self.write_file("declaration", self.DECLARATION.encode())
        for command in ("check", "configure"):
            for explain in ([], ["--explain"]) if command == "check" else ([],):
                with self.subTest(command=command, explain=explain):
                    result = self.run_with_stand_in(["--json", command, "--file", path] + explain)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(json_result(self, result)["explanation"], self.expected())
                    self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)
                    lines = [line for line in result.stderr.decode().splitlines() if line.startswith("record ")]
                    if not explain:
                        self.assertEqual(lines, [])
                        continue
                    for line, (position, _, shown, value, does) in zip(lines, self.EXPLANATION):
                        record = "%s=%s" % (shown, value) if shown is not None else "(not shown: "
                        self.assertTrue(line.startswith("record %d: %s" % (position, record)), line)
                        self.assertTrue(line.endswith(": " + does), line)
                    self.assertEqual(len(lines), len(self.EXPLANATION))

    def test_an_explanation_is_there_once_the_declaration_was_checked_and_only_then(self):
        # (arguments, whether the declaration was checked)
        cases = [(["uids"], False), (["check"], False), (["bogus", CLEAN], False),
                 (["check", "--file", os.path.join(self.folder.name, "missing")], False),
                 (["check", "\udcff;A=1"], False),
                 (["check", ";;"], True), (["--strict", "configure", ";JUNK"], True),
                 (["configure", CLEAN], True)]
        for arguments, checked in cases:
            with self.subTest(arguments=arguments):
                document = json_result(self, self.run_with_stand_in(["--json"] + arguments, status=2))
                if checked:
                    self.assertIsInstance(document["explanation"], list)
                else:
                    self.assertIsNone(document["explanation"])
        self.assertEqual(json_result(self, run(["--json", "check", ";;"]))["explanation"], [])
        self.assertEqual(len(json_result(self, run(["--json", "--strict", "configure", ";JUNK;A=1"]))["explanation"]), 2)


if __name__ == "__main__":
    main()
