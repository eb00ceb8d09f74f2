#!/usr/bin/env python3
"""Usage: commands and options used wrongly, unknown options, help and
version. Run: see harness.py."""
import os
import subprocess
import unittest

from harness import CLEAN, SECRET, built, json_result, main, run, StandInCase


class WrongUsage(StandInCase):
    CASES = [[], ["frobnicate"], ["uids", "extra"], ["configure"], ["configure", "a", "b"],
             ["configure", "--file"], ["configure", "--bogus"], ["configure", "--"],
             ["check"], ["check", "--file", "a", "b"], ["--version", "x"], ["--bogus"],
             ["configure", "--records"], ["configure", CLEAN, "--records", "f"], ["uids", "--strict"],
             ["uids", "--password-stdin"], ["configure", "--explain", CLEAN],
             ["configure", "--file", "-", "--password-stdin"], ["check", "--records", "-", "--password-stdin"],
             ["configure", CLEAN, "--password-file", "-"], ["configure", CLEAN, "--password-file", "a", "--password-stdin"],
             ["configure", "--file", "a", "--file", "b"],
             # Standard input again, under a name of a file.
             ["configure", "--file", "-", "--password-file", "/dev/stdin"],
             ["check", "--records", "-", "--password-file", "/dev/fd/0"],
             ["configure", "--records", "-", "--password-file", "/proc/self/fd/0"],
             # Standard input under a file's name, beside --password-stdin.
             ["configure", "--records", "/dev/stdin", "--password-stdin"],
             ["configure", "--file", "/dev/stdin", "--password-stdin"],
             ["check", "--file", "/proc/self/fd/0", "--password-stdin"],
             ["check", "--records", "/dev/fd/0", "--password-file", "/dev/stdin"],
             ["configure", "--file", "/dev/fd/0", "--password-file", "/proc/self/fd/0"]]

    def test_one_clear_line_and_exit_status_2_and_nothing_runs(self):
        for arguments in self.CASES:
            with self.subTest(arguments=arguments):
                result = self.run_with_stand_in(arguments, stdin=CLEAN.encode())
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(b"cvclientcfg: "), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(b"--help", result.stderr)
                self.assertNotIn(b"/dev/", result.stderr)
                self.assertIsNone(self.record())

    def test_the_file_standard_input_is_redirected_from_serves_no_second_input(self):
        declaration = self.write_file("declaration", CLEAN.encode())
        for options in (["--file", "-", "--password-file", declaration],
                        ["--records", "-", "--password-file", declaration],
                        ["--file", declaration, "--password-stdin"],
                        ["--records", declaration, "--password-stdin"],
                        ["--records", declaration, "--password-file", "/dev/stdin"]):
            with self.subTest(options=options), open(declaration, "rb") as stdin:
                result = subprocess.run([built.tool, "configure"] + options, stdin=stdin,
                                        capture_output=True, timeout=60,
                                        env=dict(os.environ, LD_PRELOAD=built.stand_in, STANDIN_RECORD=self.record_path,
                                                 ASAN_OPTIONS="verify_asan_link_order=0", LC_ALL="C.UTF-8"))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertNotIn(declaration.encode(), result.stderr)
                self.assertIsNone(self.record())

    def test_standard_input_named_as_the_password_file_serves_when_nothing_else_reads_it(self):
        for path in ("/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"):
            with self.subTest(path=path):
                result = self.run_with_stand_in(["configure", CLEAN, "--password-file", path], stdin=b"pw\n")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=pw").encode())


class UnknownOptions(unittest.TestCase):
    # (argument, how the usage error names it; None: not named)
    CASES = [("--bogus", "unknown option '--bogus' ("), ("--pasword-file=hunter2", "unknown option '--pasword-file' ("),
             ("--jsn", "unknown option '--jsn' ("), ("--password-stdin=" + SECRET, "--password-stdin takes no value"),
             # An abbreviation of more than one: named with its candidates.
             ("--password=" + SECRET, "option '--password' is ambiguous (--password-file, --password-stdin)"),
             ("--f", "option '--f' is ambiguous (--file, --force)"),
             ("-" + SECRET, None), ("-x", None),
             ("--pass2word", None),
             ("--CVUSER_PWD=" + SECRET, None), ("--" + SECRET, None), ("--a\x1b[2J", None)]

    def test_an_unknown_option_is_named_but_no_value_is_shown(self):
        for argument, named in self.CASES:
            for arguments in (["configure", CLEAN, argument], [argument, "check", CLEAN]):
                with self.subTest(arguments=arguments):
                    result = run(["--json"] + arguments)
                    self.assertEqual(result.returncode, 2)
                    error = json_result(self, result)["error"]
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertIn(error.encode(), result.stderr)
                    self.assertIn("unknown option (" if named is None else named, error)
                    for secret in (SECRET, "hunter2", "\x1b"):
                        self.assertNotIn(secret.encode(), result.stdout + result.stderr)


class HelpAndVersion(unittest.TestCase):
    def test_help_names_every_command_and_option_and_shows_an_example(self):
        for arguments in (["--help"], ["-h"], ["configure", "--help"], ["check", "-h"], ["--json", "--help"]):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                for word in (b"uids", b"configure", b"check", b"--file", b"--help", b"--version",
                             b"';FILESYSTEM=STANDARD;", b"Exit status"):
                    self.assertIn(word, result.stdout)

    def test_version_is_the_project_version(self):
        # Texts, no command: also with --json, on either side.
        for arguments in (["--version"], ["-V"], ["--json", "--version"], ["-V", "--json"]):
            result = run(arguments)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, ("cvclientcfg %s\n" % built.version).encode(), b""))


if __name__ == "__main__":
    main()
