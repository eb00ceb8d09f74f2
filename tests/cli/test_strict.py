#!/usr/bin/env python3
"""--strict: any warning fails the run with exit status 5; configure then
runs nothing, check still reports its dry run. Run: see harness.py."""
import test_check
import test_passwords
from harness import CLEAN, SECRET, json_result, main, StandInCase, warnings_of


class Strict(StandInCase):
    def cases(self):
        """(how the declaration is given, standard input, the warnings of the
        run without --strict as (position, kind, key))"""
        # The records' own warnings, and none.
        cases = [(["--", declaration], b"", expected) for declaration, expected in test_check.Warnings.CASES]
        cases += [(["--", declaration], b"", [(0, "empty_declaration", "")])
                  for declaration in test_check.EmptyDeclaration.EMPTY]
        # Each input warned about for how it was given, with records that
        # draw no warning of their own: the byte-order mark is the separator.
        cases += [(["--", ";CVUSER_PWD=" + SECRET], b"", [(1, "password_in_argument", "CVUSER_PWD")]),
                  (["--file", "-"], b"\xef\xbb\xbfFILESYSTEM=STANDARD\n", [(0, "byte_order_mark", "")])]
        # An empty password written in an input.
        cases += [([option, self.write_file("input-%d" % number, content)], b"",
                   [(position, "empty_password", "CVUSER_PWD")])
                  for number, (option, content, position) in enumerate(test_passwords.EmptyPassword.CASES)]
        return cases

    def test_any_warning_fails_the_run_and_configure_then_runs_nothing(self):
        cases = self.cases()
        self.assertIn((["--", CLEAN], b"", []), cases)  # and a declaration without a warning passes
        for command in ("configure", "check"):
            for arguments, stdin, expected in cases:
                with self.subTest(command=command, arguments=arguments, stdin=stdin):
                    result = self.run_with_stand_in(["--json", command] + arguments, stdin=stdin)
                    self.assertEqual((result.returncode, warnings_of(json_result(self, result))), (0, expected))
                    result = self.run_with_stand_in([command, "--strict", "--json"] + arguments, stdin=stdin)
                    document = json_result(self, result)
                    self.assertEqual(result.returncode, 5 if expected else 0, result.stderr)
                    if expected:
                        self.assertIn("has %d warning" % len(expected), document["error"])
                    # The dry run is still reported; configure runs nothing.
                    ran = document["status"] is not None
                    self.assertEqual(ran, command == "check" or not expected)
                    if command == "configure":
                        self.assertEqual(self.record(), None if expected else arguments[-1].encode())


if __name__ == "__main__":
    main()
