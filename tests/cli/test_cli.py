#!/usr/bin/env python3
"""The cvclientcfg tool as a shell user meets it: commands, input, exit
statuses, messages. Run: test_cli.py TOOL STAND_IN VERSION [unittest args].

TOOL is the built tool. STAND_IN is a shared library that stands in for the
library's C functions when preloaded (library_stand_in.c); it is used only for
configure and uids, whose texts it hands out and takes back itself.
"""
import errno
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = STAND_IN = VERSION = None
SECRET = "s3cr3t-Pa55"


def run(arguments, stdin=b"", environment=None):
    env = {key: value for key, value in os.environ.items()
           if key not in ("LC_ALL", "LC_CTYPE", "LANG", "LD_PRELOAD")}
    env["LC_ALL"] = "C.UTF-8"
    env.update(environment or {})
    return subprocess.run([TOOL] + arguments, input=stdin, capture_output=True,
                          env=env, timeout=60)


class StandInCase(unittest.TestCase):
    """Runs the tool with the stand-in preloaded; record() is what reached it."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.record_path = os.path.join(self.folder.name, "record")

    def run_with_stand_in(self, arguments, stdin=b"", status=0, message="", uids=""):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        return run(arguments, stdin, {
            "LD_PRELOAD": STAND_IN,
            # A sanitized tool must accept a preload in front of its runtime.
            "ASAN_OPTIONS": "verify_asan_link_order=0",
            "STANDIN_RECORD": self.record_path,
            "STANDIN_STATUS": str(status),
            "STANDIN_MESSAGE": message,
            "STANDIN_UIDS": uids,
        })

    def record(self):
        """The bytes the stand-in received, or None if it was never called."""
        if not os.path.exists(self.record_path):
            return None
        with open(self.record_path, "rb") as record:
            return record.read()

    def write_file(self, name, content):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as file:
            file.write(content)
        return path


class Uids(StandInCase):
    def test_prints_the_library_uids_one_a_line(self):
        result = run(["uids"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"FSSTANDARD\n", b""))

    def test_every_uid_of_a_longer_list_gets_its_own_line(self):
        result = self.run_with_stand_in(["uids"], uids="FSSTANDARD\nOTHER")
        self.assertEqual((result.returncode, result.stdout), (0, b"FSSTANDARD\nOTHER\n"))
        self.assertIsNone(self.record())  # no declaration, and every text released

    def test_a_failed_listing_prints_no_uids_and_reports_the_status(self):
        result = self.run_with_stand_in(["uids"], status=errno.EILSEQ, uids="FSSTANDARD")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"status %d" % errno.EILSEQ, result.stderr)
        self.assertIsNone(self.record())


class ConfigureWithTheLibrary(unittest.TestCase):
    DECLARATIONS = ["", ";", ";FILESYSTEM=STANDARD", ";FORCE_CONFIGURE=YES",
                    "|FILESYSTEM=STANDARD|CVUSER_DOMAIN=CORP|CVUSER_NAME=operator",
                    ";NOTE=a=b;;"]

    def test_every_declaration_succeeds_silently_through_each_input(self):
        for command in ("configure", "check"):
            for declaration in self.DECLARATIONS:
                with tempfile.NamedTemporaryFile() as file:
                    file.write(declaration.encode() + b"\n")
                    file.flush()
                    forms = [([command, declaration], b""), ([command, "--file", file.name], b""),
                             ([command, "--file=" + file.name], b""),
                             ([command, "--file", "-"], declaration.encode() + b"\r\n")]
                    for arguments, stdin in forms:
                        with self.subTest(arguments=arguments, stdin=stdin):
                            result = run(arguments, stdin)
                            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_a_declaration_that_is_no_text_in_the_locale_fails_with_eilseq(self):
        for command in ("configure", "check"):
            with self.subTest(command=command):
                result = run([command, "\udcff;FILESYSTEM=STANDARD"])  # byte 0xff
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertIn(b"%s failed with status %d" % (command.encode(), errno.EILSEQ), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1)


class ConfigureThroughTheStandIn(StandInCase):
    def test_the_declaration_reaches_the_library_exactly_with_one_line_end_removed(self):
        cases = [(b";A=1", b";A=1"), (b";A=1\n", b";A=1"), (b";A=1\r\n", b";A=1"),
                 (b";A=1\n\n", b";A=1\n"), (b";A=1\r", b";A=1\r"), (b" ;A=1 \n", b" ;A=1 "),
                 (b"\n", b""), (b"", b""), (b";A=x\ny;B=2\n", b";A=x\ny;B=2")]
        for content, expected in cases:
            for via in ("file", "stdin"):
                with self.subTest(content=content, via=via):
                    if via == "file":
                        result = self.run_with_stand_in(["configure", "--file", self.write_file("d", content)])
                    else:
                        result = self.run_with_stand_in(["configure", "--file", "-"], stdin=content)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.record(), expected)

    def test_an_argument_reaches_the_library_unchanged(self):
        for declaration in [";A=1\n", " ;A = 1 ", "-A=1-B=2"]:
            with self.subTest(declaration=declaration):
                result = self.run_with_stand_in(["configure", "--", declaration])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.record(), declaration.encode())

    def test_the_message_text_is_printed_exactly_as_returned(self):
        for message in ["", "WARN:CLIENTCFG:CVUSER_PWD_MISSING\n",
                        "WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\nWARN:CLIENTCFG:CVUSER_NAME_MISSING\n",
                        "no line end"]:
            with self.subTest(message=message):
                result = self.run_with_stand_in(["configure", ";A=1"], message=message)
                self.assertEqual(result.stdout, message.encode())

    def test_exit_status_is_zero_only_for_status_zero_and_names_the_status(self):
        for status in [0, 1, 2, errno.EILSEQ, 255, 256, 512, 1321, 2**32, 2**64 - 1]:
            with self.subTest(status=status):
                result = self.run_with_stand_in(["configure", ";A=1"], status=status,
                                                message="WARN:CLIENTCFG:CVUSER_PWD_MISSING\n")
                self.assertEqual(result.stdout, b"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n")
                if status == 0:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"configure failed with status %d" % status, result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1)
                self.assertEqual(self.record(), b";A=1")  # called once, every text released


class UnreadableInput(StandInCase):
    def test_names_the_file_and_the_reason_and_configures_nothing(self):
        with_nul = self.write_file("with-nul", b";A=1\0;CVUSER_PWD=" + SECRET.encode())
        cases = [(os.path.join(self.folder.name, "missing"), os.strerror(errno.ENOENT)),
                 (self.folder.name, os.strerror(errno.EISDIR)),
                 (with_nul, "NUL")]
        if os.geteuid() != 0:  # root reads any file
            unreadable = self.write_file("unreadable", b";A=1")
            os.chmod(unreadable, 0)
            cases.append((unreadable, os.strerror(errno.EACCES)))
        for command in ("configure", "check"):
            for path, reason in cases:
                with self.subTest(command=command, path=path):
                    result = self.run_with_stand_in([command, "--file", path])
                    self.assertEqual(result.returncode, 3)
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(("'%s'" % path).encode(), result.stderr)
                    self.assertIn(reason.encode(), result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1)
                    self.assertNotIn(SECRET.encode(), result.stderr)
                    self.assertIsNone(self.record())

    def test_a_nul_on_standard_input_is_refused(self):
        result = self.run_with_stand_in(["configure", "--file", "-"], stdin=b";A=1\0;B=2")
        self.assertEqual(result.returncode, 3)
        self.assertIn(b"standard input", result.stderr)
        self.assertIsNone(self.record())


class Password(StandInCase):
    WITH_PASSWORD = [";CVUSER_PWD=" + SECRET, "|CVUSER_NAME=op|CVUSER_PWD=" + SECRET + "|",
                     "=CVUSER_PWD=" + SECRET]
    WITHOUT_PASSWORD = [";CVUSER_NAME=" + SECRET, ";CVUSER_PWDX=" + SECRET, ";CVUSER_PWD"]

    def assert_secret_hidden(self, result):
        self.assertNotIn(SECRET.encode(), result.stdout)
        self.assertNotIn(SECRET.encode(), result.stderr)

    def test_an_argument_with_a_password_is_warned_about_and_still_runs(self):
        for command in ("configure", "check"):
            for declaration in self.WITH_PASSWORD:
                with self.subTest(command=command, declaration=declaration):
                    result = run([command, declaration])
                    self.assertEqual(result.returncode, 0)
                    self.assertIn(b"CVUSER_PWD", result.stderr)
                    self.assertIn(b"--file -", result.stderr)
                    self.assert_secret_hidden(result)

    def test_no_warning_without_a_password_record_or_on_standard_input(self):
        for declaration in self.WITHOUT_PASSWORD:
            with self.subTest(declaration=declaration):
                result = run(["configure", declaration])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
        for declaration in self.WITH_PASSWORD:
            with self.subTest(stdin=declaration):
                result = run(["configure", "--file", "-"], declaration.encode())
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_the_password_reaches_the_library_but_no_output(self):
        result = self.run_with_stand_in(["configure", "--file", "-"], stdin=(";CVUSER_PWD=%s\n" % SECRET).encode(),
                                        status=2, message="WARN:CLIENTCFG:CVUSER_NAME_MISSING\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.record(), (";CVUSER_PWD=%s" % SECRET).encode())
        self.assert_secret_hidden(result)

    def test_wrong_usage_does_not_repeat_the_password(self):
        declaration = ";CVUSER_PWD=" + SECRET
        for arguments in ([declaration], ["confgure", declaration], ["configure", declaration, declaration],
                          ["configure", "-" + SECRET], ["uids", declaration]):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, 2)
                self.assert_secret_hidden(result)


class WrongUsage(StandInCase):
    CASES = [[], ["frobnicate"], ["uids", "extra"], ["configure"], ["configure", "a", "b"],
             ["configure", "--file"], ["configure", "--bogus"], ["configure", "--"],
             ["check"], ["check", "--file", "a", "b"], ["--version", "x"], ["--bogus"]]

    def test_one_clear_line_and_exit_status_2_and_nothing_runs(self):
        for arguments in self.CASES:
            with self.subTest(arguments=arguments):
                result = self.run_with_stand_in(arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(b"cvclientcfg: "), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(b"--help", result.stderr)
                self.assertIsNone(self.record())


class HelpAndVersion(unittest.TestCase):
    def test_help_names_every_command_and_option_and_shows_an_example(self):
        for arguments in (["--help"], ["-h"], ["configure", "--help"], ["check", "-h"]):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                for word in (b"uids", b"configure", b"check", b"--file", b"--help", b"--version",
                             b"';FILESYSTEM=STANDARD;", b"Exit status"):
                    self.assertIn(word, result.stdout)

    def test_version_is_the_project_version(self):
        for option in ("--version", "-V"):
            result = run([option])
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, ("cvclientcfg %s\n" % VERSION).encode(), b""))


if __name__ == "__main__":
    TOOL, STAND_IN, VERSION = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
