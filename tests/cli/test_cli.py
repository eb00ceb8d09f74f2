#!/usr/bin/env python3
"""The cvclientcfg tool as a shell user meets it: commands, input, exit
statuses, messages. Run: test_cli.py TOOL STAND_IN FAILING_CLOSE
STOP_BEFORE_READ VERSION [unittest args].

TOOL is the built tool. STAND_IN is a shared library that stands in for the
library's C functions when preloaded (tests/support/library_stand_in.c); it
is used only for configure and uids, whose texts it hands out and takes back
itself. FAILING_CLOSE, preloaded, fails the close of standard output and every
allocation after it (tests/support/failing_close.c). STOP_BEFORE_READ,
preloaded, stops the tool at its first read of a terminal and reads what is
typed at a prompt written after the stop (tests/support/stop_before_read.c).
"""
import errno
import fcntl
import json
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import uuid

import jsonschema  # Debian's python3-jsonschema: these tests run with /usr/bin/python3

TOOL = STAND_IN = FAILING_CLOSE = STOP_BEFORE_READ = VERSION = None
# The schema is installed with the tool; the source tree keeps it beside the code that writes the report.
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "cvclientcfg", "output", "result.schema.json")
with open(SCHEMA, encoding="utf-8") as schema:
    RESULT_SCHEMA = jsonschema.Draft202012Validator(json.load(schema))
SECRET = "s3cr3t-Pa55"
CLEAN = ";FILESYSTEM=STANDARD"  # a declaration the check finds nothing to warn about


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

    def run_with_stand_in(self, arguments, stdin=b"", status=0, message="", uids="", environment=None):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        return run(arguments, stdin, dict(environment or {}, **{
            "LD_PRELOAD": STAND_IN,
            # A sanitized tool must accept a preload in front of its runtime.
            "ASAN_OPTIONS": "verify_asan_link_order=0",
            "STANDIN_RECORD": self.record_path,
            "STANDIN_STATUS": str(status),
            "STANDIN_MESSAGE": message,
            "STANDIN_UIDS": uids,
        }))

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
    # Declarations without records are warned about (EmptyDeclaration).
    DECLARATIONS = [";FILESYSTEM=STANDARD", ";FORCE_CONFIGURE=YES",
                    "|FILESYSTEM=STANDARD|CVUSER_DOMAIN=CORP|CVUSER_NAME=operator",
                    ";;FILESYSTEM=STANDARD;;", "=CVUSER_NAME=a=FILESYSTEM=STANDARD"]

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
                result = self.run_with_stand_in(["configure", CLEAN], message=message)
                self.assertEqual(result.stdout, message.encode())

    def test_exit_status_is_zero_only_for_status_zero_and_names_the_status(self):
        for status in [0, 1, 2, errno.EILSEQ, 255, 256, 512, 1321, 2**32, 2**64 - 1]:
            with self.subTest(status=status):
                result = self.run_with_stand_in(["configure", CLEAN], status=status,
                                                message="WARN:CLIENTCFG:CVUSER_PWD_MISSING\n")
                self.assertEqual(result.stdout, b"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n")
                if status == 0:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"configure failed with status %d" % status, result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1)
                self.assertEqual(self.record(), CLEAN.encode())  # called once, every text released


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

    def test_a_file_name_with_control_characters_stays_on_one_line(self):
        path = os.path.join(self.folder.name, "two\nlines\x1b[2J")
        result = self.run_with_stand_in(["configure", "--file", path])
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertIn(b"two\\nlines\\x1b[2J'", result.stderr)

    def test_a_nul_on_standard_input_is_refused(self):
        result = self.run_with_stand_in(["configure", "--file", "-"], stdin=b";A=1\0;B=2")
        self.assertEqual(result.returncode, 3)
        self.assertIn(b"standard input", result.stderr)
        self.assertIsNone(self.record())


class Password(StandInCase):
    WITH_PASSWORD = [";CVUSER_PWD=" + SECRET, "|CVUSER_NAME=op|CVUSER_PWD=" + SECRET + "|",
                     "=CVUSER_PWD=" + SECRET]
    # A password record typed wrongly is warned about too (PasswordInArgument).
    WITHOUT_PASSWORD = [";CVUSER_NAME=" + SECRET, ";CVUSER_PW=" + SECRET, ";CVUSER_NAME=CVUSER_PWD"]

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
                    self.assertIn(b"--password-stdin", result.stderr)
                    self.assert_secret_hidden(result)

    def test_no_warning_without_a_password_record_or_on_standard_input(self):
        for declaration in self.WITHOUT_PASSWORD:
            with self.subTest(declaration=declaration):
                result = run(["configure", declaration])
                self.assertEqual(result.returncode, 0)
                self.assertNotIn(b"process list", result.stderr)
                self.assert_secret_hidden(result)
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
                result = subprocess.run([TOOL, "configure"] + options, stdin=stdin,
                                        capture_output=True, timeout=60,
                                        env=dict(os.environ, LD_PRELOAD=STAND_IN, STANDIN_RECORD=self.record_path,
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
                             (0, ("cvclientcfg %s\n" % VERSION).encode(), b""))


def json_result(case, result):
    """The one JSON object on standard output, validated against the schema and
    against the exit status."""
    text = result.stdout.decode("utf-8")
    document = json.loads(text)
    errors = [error.message for error in RESULT_SCHEMA.iter_errors(document)]
    case.assertEqual(errors, [], text)
    case.assertEqual(document["error"] is not None, result.returncode != 0, text)
    if document["status"] is not None and result.returncode in (0, 1):
        case.assertEqual(result.returncode, 0 if document["status"] == 0 else 1)
    return document


def warnings_of(document):
    return [(warning["position"], warning["kind"], warning["key"]) for warning in document["warnings"]]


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

    def test_strict_fails_on_a_warning_and_configure_then_runs_nothing(self):
        for command, runs in (("configure", False), ("check", True)):
            for declaration, expected in self.CASES:
                with self.subTest(command=command, declaration=declaration):
                    result = self.run_with_stand_in([command, "--strict", "--json", "--", declaration])
                    document = json_result(self, result)
                    self.assertEqual(result.returncode, 5 if expected else 0)
                    ran = document["status"] is not None
                    self.assertEqual(ran, runs or not expected)
                    if command == "configure":
                        self.assertEqual(self.record(), None if expected else declaration.encode())


class EmptyPassword(StandInCase):
    # (option, input, the empty password record's position)
    CASES = [("--records", b"CVUSER_NAME=op\nCVUSER_PWD=\n", 2), ("--file", b";CVUSER_PWD=\n", 1),
             ("--file", b"|CVUSER_PWD=|FILESYSTEM=STANDARD|", 1)]

    def test_written_in_an_input_it_is_applied_with_a_warning_and_strict_refuses_it(self):
        for option, content, position in self.CASES:
            with self.subTest(option=option, content=content):
                path = self.write_file("input", content)
                result = self.run_with_stand_in(["--json", "configure", option, path])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(warnings_of(json_result(self, result)), [(position, "empty_password", "CVUSER_PWD")])
                self.assertIn(b"CVUSER_PWD=", self.record())
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(b"record %d (key 'CVUSER_PWD'): the password is empty" % position, result.stderr)
                result = self.run_with_stand_in(["--strict", "configure", option, path])
                self.assertEqual(result.returncode, 5, result.stderr)
                self.assertIsNone(self.record())


class MistypedPassword(StandInCase):
    # A record that begins as the password record's and goes on with anything
    # but "=" holds the password in its key: never shown, named by position.
    HEAD, TAIL = SECRET[:5], SECRET[5:]
    # (records a line, for --records; the warnings as (position, kind, key))
    RECORDS = [
        (["CVUSER_PWD:" + SECRET + "=="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD " + SECRET + "=x"], [(1, "mistyped_password", "")]),
        (["cvuser_pwd:" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD-" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD" + SECRET + "="], [(1, "mistyped_password", "")]),
        ([" \tCvUsEr_PwD :" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["\u00a0CVUSER_PWD:" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD\u3000" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD:" + SECRET], [(1, "mistyped_password", "")]),
        (["CVUSER_NAME=op", "CVUSER_PWD:" + SECRET + "=", "FILESYSTEM=STANDARD"], [(2, "mistyped_password", "")]),
        # The password key with blanks around it, then "=": the key holds no
        # password; its value is not shown, as under any unknown key.
        (["cvuser_pwd=" + SECRET], [(1, "unknown_key", "cvuser_pwd")]),
        ([" CVUSER_PWD =" + SECRET], [(1, "blanks_around_key", " CVUSER_PWD ")]),
        (["CVUSER_PW:" + SECRET + "="], [(1, "unknown_key", "CVUSER_PW:" + SECRET)]),
    ]
    # (declaration, its warnings): the separator typed in place of "=", or
    # inside the mistyped key, makes the password the next record's key.
    DECLARATIONS = [
        (";CVUSER_NAME=op;CVUSER_PWD;" + SECRET + "==", [(2, "mistyped_password", ""), (3, "unknown_key", "")]),
        (";CVUSER_PWD:" + HEAD + ";" + TAIL + "=", [(1, "mistyped_password", ""), (2, "unknown_key", "")]),
        ("|cvuser_pwd |" + SECRET + "=x|FILESYSTEM=STANDARD",
         [(1, "mistyped_password", ""), (2, "unknown_key", "")]),
        (";CVUSER_PWD:" + HEAD + ";" + TAIL, [(1, "mistyped_password", ""), (2, "no_equals", "")]),
        # A record that does something after it is shown as ever.
        (";CVUSER_PWD;" + SECRET + "=;CVUSER_NAME=op;NOTE=1",
         [(1, "mistyped_password", ""), (2, "unknown_key", ""), (4, "unknown_key", "")]),
    ]

    def assert_hidden(self, result):
        for part in (self.HEAD, self.TAIL):
            self.assertNotIn(part.encode(), result.stdout + result.stderr)

    def check_every_channel(self, arguments, expected):
        shows_secret = any(SECRET in key for _, _, key in expected)
        result = self.run_with_stand_in(["--json", "--explain", "check"] + arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(warnings_of(json_result(self, result)), expected)
        lines = result.stderr.decode().splitlines()
        for position, kind, _ in expected:
            if kind == "mistyped_password":
                self.assertIn("cvclientcfg: warning: record %d (not shown: it may hold a password) looks like a "
                              "password record typed wrongly (it begins with CVUSER_PWD, not followed by \"=\"); "
                              "it sets no password" % position, lines)
                self.assertIn("record %d: (not shown: it may hold a password): nothing: a password record typed "
                              "wrongly" % position, lines)
        if not shows_secret:
            self.assert_hidden(result)
        result = self.run_with_stand_in(["configure"] + arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        if not shows_secret:
            self.assert_hidden(result)
        self.assertEqual(self.run_with_stand_in(["--strict", "configure"] + arguments).returncode, 5)
        self.assertIsNone(self.record())

    def test_in_records_it_is_named_by_position_only(self):
        for records, expected in self.RECORDS:
            with self.subTest(records=records):
                content = "".join(record + "\n" for record in records).encode()
                self.check_every_channel(["--records", self.write_file("records", content)], expected)

    def test_in_a_declaration_it_and_the_records_it_runs_into_are_named_by_position_only(self):
        for declaration, expected in self.DECLARATIONS:
            with self.subTest(declaration=declaration):
                self.check_every_channel(["--file", self.write_file("declaration", declaration.encode())], expected)


class PasswordInArgument(StandInCase):
    """A declaration given as an argument is in the process list, for every
    user of the host to read: a password in it, in a password record or in
    one typed wrongly, is warned about, before the records' own warnings."""
    UNREADABLE = os.fsdecode(b"\xff")  # no text in UTF-8: the declaration cannot be split
    # (declaration, the warning as (position, key), or None)
    CASES = [
        (";CVUSER_PWD=" + SECRET, (1, "CVUSER_PWD")),
        (";CVUSER_NAME=op;CVUSER_PWD=" + SECRET, (2, "CVUSER_PWD")),
        # Typed wrongly, its key may hold the password: named by position only.
        (";CVUSER_PWD:" + SECRET + "=", (1, "")),
        (";CVUSER_NAME=op;\u00a0cVuSeR_pWd " + SECRET + "=x", (2, "")),
        (";CVUSER_PWD;" + SECRET + "=", (1, "")),
        (";CVUSER_PWD:" + SECRET + "=;CVUSER_PWD=" + SECRET, (1, "")),
        (";CVUSER_PWD=" + SECRET + ";CVUSER_PWD:" + SECRET + "=", (1, "CVUSER_PWD")),
        (UNREADABLE + ";CVUSER_PWD=" + SECRET, (0, "")),
        (UNREADABLE + ";cvuser_pwd:" + SECRET, (0, "")),
        (CLEAN, None),
        (";CVUSER_PW:x=", None),
        (";CVUSER_NAME=CVUSER_PWD:x", None),
        (UNREADABLE + ";CVUSER_NAME=op", None),
    ]

    def test_a_password_or_one_typed_wrongly_is_warned_about_and_never_shown(self):
        for declaration, expected in self.CASES:
            for command in ("check", "configure"):
                with self.subTest(declaration=declaration, command=command):
                    # The library refuses what is no text, as the stand-in is told to.
                    status = errno.EILSEQ if declaration.startswith(self.UNREADABLE) else 0
                    result = self.run_with_stand_in(["--json", command, "--", declaration], status=status)
                    warnings = warnings_of(json_result(self, result))
                    found = [(position, key) for position, kind, key in warnings if kind == "password_in_argument"]
                    self.assertEqual(found, [expected] if expected else [])
                    if expected:
                        self.assertEqual(warnings[0][1], "password_in_argument")
                    self.assertEqual(b"process list" in result.stderr, expected is not None, result.stderr)
                    self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)
            with self.subTest(declaration=declaration, given="--file"):
                path = self.write_file("declaration", os.fsencode(declaration))
                result = self.run_with_stand_in(["--json", "check", "--file", path], status=status)
                self.assertNotIn("password_in_argument", [kind for _, kind, _ in warnings_of(json_result(self, result))])


class StrictInputWarnings(StandInCase):
    def test_strict_counts_the_warnings_about_the_input_alone(self):
        # Each input warned about for how it was given, with records that
        # draw no warning of their own: the byte-order mark is the separator.
        cases = [(["--", ";CVUSER_PWD=" + SECRET], b"", (1, "password_in_argument", "CVUSER_PWD")),
                 (["--file", "-"], b"\xef\xbb\xbfFILESYSTEM=STANDARD\n", (0, "byte_order_mark", ""))]
        for command in ("configure", "check"):
            for arguments, stdin, warning in cases:
                with self.subTest(command=command, warning=warning[1]):
                    result = self.run_with_stand_in(["--json", command] + arguments, stdin=stdin)
                    self.assertEqual((result.returncode, warnings_of(json_result(self, result))), (0, [warning]))
                    result = self.run_with_stand_in(["--json", "--strict", command] + arguments, stdin=stdin)
                    document = json_result(self, result)
                    self.assertEqual(result.returncode, 5, result.stderr)
                    self.assertIn("1 warning", document["error"])
                    # The dry run is still reported; configure runs nothing.
                    self.assertEqual(document["status"] is None, command == "configure")
                    if command == "configure":
                        self.assertIsNone(self.record())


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

    def test_strict_refuses_it_and_configure_then_runs_nothing(self):
        for command in ("configure", "check"):
            for declaration in self.EMPTY:
                with self.subTest(command=command, declaration=declaration):
                    result = self.run_with_stand_in([command, "--strict", "--json", "--", declaration])
                    document = json_result(self, result)
                    self.assertEqual(result.returncode, 5)
                    self.assertIn("1 warning", document["error"])
                    if command == "configure":
                        self.assertIsNone(self.record())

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

    def expected(self):
        return [dict(zip(("position", "key", "shown", "value", "does"), entry)) for entry in self.EXPLANATION]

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


def declaration_records(declaration):
    """The separator and the records the library reads from a declaration."""
    separator, body = declaration[:1], declaration[1:]
    return separator, [record for record in body.split(separator) if record] if separator else []


class PasswordApart(StandInCase):
    # (password as given, the password the library must receive)
    PASSWORDS = [(SECRET, SECRET), (SECRET + "\n", SECRET), (SECRET + "\r\n", SECRET), (SECRET + "\n\n", SECRET + "\n"),
                 ("\r", "\r"), ("\t", "\t"), (" a;b|c ", " a;b|c "), ("=;=", "=;=")]

    def passes(self, arguments, password, stdin_password):
        if stdin_password:
            return self.run_with_stand_in(arguments + ["--password-stdin"], stdin=password)
        return self.run_with_stand_in(arguments + ["--password-file", self.write_file("pw", password)])

    def test_the_password_arrives_whole_as_the_last_record_and_nowhere_else(self):
        for declaration in [";CVUSER_DOMAIN=C;CVUSER_NAME=op", "|CVUSER_NAME=op", "", ";", ";CVUSER_PWD=old"]:
            for given, expected in self.PASSWORDS:
                for stdin_password in (False, True):
                    with self.subTest(declaration=declaration, password=given, stdin=stdin_password):
                        result = self.passes(["configure", "--json", "--file", self.write_file("d", declaration.encode())],
                                             given.encode(), stdin_password)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        json_result(self, result)
                        received = self.record().decode()
                        separator, records = declaration_records(received)
                        self.assertEqual(records[-1], "CVUSER_PWD=" + expected)
                        self.assertEqual(records[:-1], declaration_records(declaration)[1])
                        if expected:
                            self.assertNotIn(expected.encode(), result.stdout + result.stderr)
                        self.assertNotIn(b"process list", result.stderr)

    def test_a_password_holding_every_ascii_character_a_line_can_arrives_whole(self):
        # Beyond ASCII where the encoding has more; else the line end, which
        # no line of a password file holds.
        password = bytes(byte for byte in range(1, 128) if byte != ord("\n"))
        for locale, separator in (("C.UTF-8", "\x80"), ("C", "\n")):
            for stdin_password in (False, True):
                with self.subTest(locale=locale, stdin=stdin_password):
                    arguments = ["configure", "--json", CLEAN]
                    given = arguments + (["--password-stdin"] if stdin_password else
                                         ["--password-file", self.write_file("pw", password)])
                    result = self.run_with_stand_in(given, stdin=password if stdin_password else b"",
                                                    environment={"LC_ALL": locale})
                    self.assertEqual(result.returncode, 0, result.stderr)
                    json_result(self, result)
                    received = self.record().decode("utf-8" if locale == "C.UTF-8" else "ascii")
                    self.assertEqual(received[0], separator)
                    self.assertEqual(received.split(separator)[1:], ["FILESYSTEM=STANDARD",
                                                                     "CVUSER_PWD=" + password.decode("ascii")])

    def test_unreadable_passwords_run_nothing_and_name_no_file(self):
        cases = [(["--password-file", os.path.join(self.folder.name, SECRET)], b""),
                 (["--password-file", "/dev/zero"], b""),
                 (["--password-file", self.write_file("nul", SECRET.encode() + b"\0x")], b""),
                 (["--password-stdin"], SECRET.encode() + b"\0x")]
        for arguments, stdin in cases:
            with self.subTest(arguments=arguments):
                result = self.run_with_stand_in(["configure", CLEAN, "--json"] + arguments, stdin=stdin)
                self.assertEqual(result.returncode, 3)
                self.assertIn(b"password", result.stderr)
                self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)
                json_result(self, result)
                self.assertIsNone(self.record())

    def test_an_empty_password_is_refused_and_nothing_runs(self):
        # An unset variable piped in, a wrong file: never the empty password.
        # CVUSER_PWD= in the declaration stays the way to set that one.
        empty = [(["--password-stdin"], b""), (["--password-stdin"], b"\n"), (["--password-stdin"], b"\r\n"),
                 (["--password-file", "/dev/null"], b""), (["--password-file", self.write_file("empty", b"")], b""),
                 (["--password-file", self.write_file("line", b"\n")], b"")]
        for command in ("configure", "check"):
            for options, stdin in empty:
                for declaration in (["--", CLEAN], ["--records", self.write_file("records", b"FILESYSTEM=STANDARD")]):
                    with self.subTest(command=command, options=options, stdin=stdin, declaration=declaration[0]):
                        result = self.run_with_stand_in(["--json", command] + options + declaration, stdin=stdin)
                        self.assertEqual(result.returncode, 3, result.stderr)
                        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                        self.assertIn(b"empty password is refused", result.stderr)
                        document = json_result(self, result)
                        self.assertIn("empty password is refused", document["error"])
                        self.assertIsNone(document["status"])
                        self.assertIsNone(self.record())

    def test_the_password_is_on_no_command_line_while_the_tool_runs(self):
        # A password of this test alone: other tests put SECRET on their own
        # command lines, and they may run at the same time.
        password = ("apart-%s" % uuid.uuid4().hex).encode()
        with subprocess.Popen([TOOL, "configure", ";CVUSER_NAME=op", "--password-stdin"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as tool:
            # Just after the start the tool's command line is still empty.
            for _ in range(500):
                if b"--password-stdin" in command_line(tool.pid):
                    break
                time.sleep(0.01)
            self.assertIn(b"--password-stdin", command_line(tool.pid))
            seen = command_lines()
            # The password in the tool's hands: written, read (the pipe is
            # empty again), standard input still open.
            tool.stdin.write(password + b"\n")
            tool.stdin.flush()
            for _ in range(500):
                if unread_bytes(tool.stdin) == 0:
                    break
                time.sleep(0.01)
            self.assertEqual(unread_bytes(tool.stdin), 0, "the tool never read its standard input")
            seen |= command_lines()
            # And through the run, until the tool has ended (its few lines of
            # output fit the pipes, so it does not wait for them to be read).
            tool.stdin.close()
            deadline = time.monotonic() + 60
            while tool.poll() is None and time.monotonic() < deadline:
                seen |= command_lines()
            stdout, stderr = tool.stdout.read(), tool.stderr.read()
            tool.wait(timeout=1)
        self.assertEqual(tool.returncode, 0, stderr)
        self.assertEqual([line for line in seen if password in line], [])
        self.assertNotIn(password, stdout + stderr)


def sanitized_tool():
    """Whether the tool carries a sanitizer runtime, whose shadow memory takes
    more address space than any limit that would test the tool's own use."""
    with open(TOOL, "rb") as tool:
        content = tool.read()
    return b"__asan_init" in content or b"__tsan_init" in content


def address_space_limit(limit):
    """A preexec_fn that bounds the tool's address space, so that a tool that
    reads without bound fails fast instead of filling the machine; none for a
    sanitized tool."""
    if sanitized_tool():
        return None

    def limit_memory():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return limit_memory


class CoreFiles(StandInCase):
    def test_the_process_holding_the_password_cannot_dump_core(self):
        state = os.path.join(self.folder.name, "state")
        for arguments, stdin in ((["configure", CLEAN, "--password-stdin"], SECRET.encode()), (["uids"], b"")):
            with self.subTest(arguments=arguments):
                if os.path.exists(state):
                    os.remove(state)
                result = run(arguments, stdin, {"LD_PRELOAD": STAND_IN, "ASAN_OPTIONS": "verify_asan_link_order=0",
                                                "STANDIN_PROCESS": state})
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(state, encoding="ascii") as file:
                    self.assertEqual(file.read(), "dumpable=0 core=0\n")

    def test_a_tool_killed_while_it_reads_the_password_leaves_no_core(self):
        # Core files allowed and written into the working folder, as far as
        # this process can ask for it; the kernel's core-dumped flag says
        # whether a core was written, wherever the system's pattern sends it.
        def allow_core_files():
            import resource
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        password = self.write_file("pw", SECRET.encode())
        with subprocess.Popen([TOOL, "configure", "--file", "-", "--password-file", password], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.folder.name,
                              preexec_fn=allow_core_files) as tool:
            for _ in range(500):  # until it waits for the declaration, the password read
                with open("/proc/%d/limits" % tool.pid, encoding="ascii") as limits:
                    core_line = [line for line in limits if line.startswith("Max core file size")]
                # Both limits: a sanitizer's runtime lowers the soft one
                # itself before the tool starts.
                if core_line and core_line[0].split()[4:6] == ["0", "0"]:
                    break
                time.sleep(0.01)
            self.assertEqual(core_line[0].split()[4:6], ["0", "0"])
            time.sleep(0.2)
            os.kill(tool.pid, 3)  # SIGQUIT: a core, were one allowed
            _, wait_status = os.waitpid(tool.pid, 0)
            tool.returncode = 0
        self.assertTrue(os.WIFSIGNALED(wait_status))
        self.assertFalse(os.WCOREDUMP(wait_status))
        for name in os.listdir(self.folder.name):
            if name.startswith("core"):
                with open(os.path.join(self.folder.name, name), "rb") as core:
                    self.assertNotIn(SECRET.encode(), core.read())


class BoundedInput(StandInCase):
    DECLARATION_MAXIMUM = 256 << 20
    PASSWORD_MAXIMUM = 64 << 10

    def test_an_input_that_never_ends_is_refused_while_it_is_read(self):
        # (options, what pipes into standard input, where else it pipes from)
        for options, maximum in ((["--file", "-"], self.DECLARATION_MAXIMUM),
                                 (["--records", "-"], self.DECLARATION_MAXIMUM),
                                 ([CLEAN, "--password-stdin"], self.PASSWORD_MAXIMUM),
                                 ([CLEAN, "--password-file", "/dev/stdin"], self.PASSWORD_MAXIMUM)):
            with self.subTest(options=options):
                with subprocess.Popen(["yes", "A=1"], stdout=subprocess.PIPE) as endless:
                    result = subprocess.run([TOOL, "--json", "configure"] + options, stdin=endless.stdout,
                                            capture_output=True, timeout=120,
                                            preexec_fn=address_space_limit(4 * self.DECLARATION_MAXIMUM),
                                            env=dict(os.environ, LD_PRELOAD=STAND_IN, LC_ALL="C.UTF-8",
                                                     ASAN_OPTIONS="verify_asan_link_order=0",
                                                     STANDIN_RECORD=self.record_path))
                    endless.kill()
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(b"larger than the maximum of %d bytes" % maximum, result.stderr)
                self.assertIn("maximum", json_result(self, result)["error"])
                self.assertIsNone(self.record())

    def test_an_input_of_the_maximum_is_taken_and_one_byte_more_is_not(self):
        password = b"p" * self.PASSWORD_MAXIMUM
        # The maximum is the content's: a final line end may come on top.
        for content, exit_status in ((password, 0), (password + b"\n", 0), (password + b"\r\n", 0),
                                     (password + b"q", 3), (password + b"q\n", 3), (password + b"\r\r\n", 3)):
            for options in (["--password-stdin"], ["--password-file", self.write_file("pw", content)]):
                with self.subTest(length=len(content), options=options[0]):
                    result = self.run_with_stand_in(["configure", CLEAN] + options, stdin=content)
                    self.assertEqual(result.returncode, exit_status, result.stderr)
                    self.assertEqual(self.record() is not None, exit_status == 0)

    def test_memory_stays_near_the_maximum_with_an_endless_declaration(self):
        import resource
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        with subprocess.Popen(["yes", "A=1"], stdout=subprocess.PIPE) as endless:
            result = subprocess.run([TOOL, "configure", "--records", "-"], stdin=endless.stdout, capture_output=True,
                                    timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"),
                                    preexec_fn=address_space_limit(4 * self.DECLARATION_MAXIMUM))
            endless.kill()
        self.assertEqual(result.returncode, 3, result.stderr)
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        # A sanitizer's shadow memory counts in the resident set: the bound
        # is judged natively only. Else an earlier child may have peaked
        # higher, and there is nothing to learn.
        if peak_kib > before and not sanitized_tool():
            self.assertLess(peak_kib * 1024, 3 * self.DECLARATION_MAXIMUM)

    def test_running_out_of_memory_ends_with_one_line_and_status_6(self):
        if sanitized_tool():
            self.skipTest("a sanitized tool needs more address space than the limit leaves")
        declaration = self.write_file("large", b";NOTE=" + b"x" * (64 << 20))
        for json_option in ([], ["--json"]):
            with self.subTest(json=json_option):
                result = subprocess.run([TOOL] + json_option + ["check", "--file", declaration], capture_output=True,
                                        timeout=120, preexec_fn=address_space_limit(200 << 20),
                                        env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual(result.returncode, 6, result.stderr)
                self.assertEqual(result.stderr, b"cvclientcfg: out of memory\n")
                if json_option:
                    document = json_result(self, result)
                    self.assertEqual((document["command"], document["encoding"], document["error"]),
                                     ("check", "UTF-8", "out of memory"))
                    # The members of every other answer, in their order.
                    self.assertEqual(list(document), list(json_result(self, run(["--json", "check", CLEAN]))))


class PasswordAtATerminal(StandInCase):
    """--password-stdin, or a password file that is a terminal, with standard
    input and standard error a pseudo-terminal whose other side the test
    types into and reads. Every wait ends when the tool does and after a few
    seconds at most: a prompt that never comes, an echo left on or a tool
    that does not end fails at once, not at the suite's timeout."""

    WAIT = 5  # seconds: far more than a prompt takes, far less than CTest's timeout
    MAXIMUM = 64 << 10

    def start(self, options=("--password-stdin",), icrnl=True, preexec_fn=None, preload=()):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        if not icrnl:
            settings = termios.tcgetattr(slave)
            settings[0] &= ~termios.ICRNL
            termios.tcsetattr(slave, termios.TCSANOW, settings)
        self.settings = termios.tcgetattr(slave)
        self.shown = b""
        os.set_blocking(master, False)
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        tool = subprocess.Popen([TOOL, "--json", "configure", CLEAN] + list(options), stdin=slave, stderr=slave,
                                stdout=subprocess.PIPE, preexec_fn=preexec_fn,
                                env=dict(os.environ, LD_PRELOAD=":".join((STAND_IN,) + preload), LC_ALL="C.UTF-8",
                                         ASAN_OPTIONS="verify_asan_link_order=0", STANDIN_RECORD=self.record_path))
        self.addCleanup(self.end, tool)
        return tool, master, slave

    @staticmethod
    def end(tool):
        if tool.poll() is None:
            tool.kill()
        tool.wait()
        tool.stdout.close()

    def read_shown(self, master):
        try:
            while True:
                self.shown += os.read(master, 65536)
        except (BlockingIOError, OSError):
            pass

    def assert_prompted(self, tool, master, slave, times=1):
        """The prompt, shown the given number of times, with echo already
        off: a key typed once the prompt shows is never echoed."""
        deadline = time.monotonic() + self.WAIT
        while self.shown.count(b"Password: ") < times and tool.poll() is None and time.monotonic() < deadline:
            select.select([master], [], [], 0.05)
            self.read_shown(master)
        self.assertEqual(self.shown.count(b"Password: "), times, self.shown)
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO, "echo is on at the prompt")

    def type(self, tool, master, typed):
        deadline = time.monotonic() + self.WAIT
        while typed and tool.poll() is None and time.monotonic() < deadline:
            select.select([master], [master], [], 0.05)
            self.read_shown(master)
            try:
                typed = typed[os.write(master, typed):]
            except BlockingIOError:
                pass
        self.assertEqual(typed, b"", "the tool stopped reading")

    def finish(self, tool, master):
        try:
            tool.wait(timeout=self.WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the tool did not end after the line was typed")
        self.read_shown(master)
        result = subprocess.CompletedProcess(tool.args, tool.returncode, tool.stdout.read(), b"")
        return result, json_result(self, result)

    def assert_restored(self, slave):
        self.assertEqual(termios.tcgetattr(slave), self.settings, "the terminal's settings were not restored")

    def test_the_password_is_prompted_for_with_echo_off_and_never_shown(self):
        tool, master, slave = self.start()
        self.assert_prompted(tool, master, slave)
        self.type(tool, master, SECRET.encode() + b"\n")
        result, _ = self.finish(tool, master)
        self.assertEqual(result.returncode, 0, self.shown)
        self.assert_restored(slave)
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())
        self.assertNotIn(SECRET.encode(), self.shown + result.stdout)

    def test_a_typed_or_pasted_line_arrives_whole_up_to_the_maximum(self):
        # (typed, the password that arrives, ICRNL: CR read as a line end)
        cases = [(b"x" * 5000 + b"\n", b"x" * 5000, True),
                 (b"p" * self.MAXIMUM + b"\n", b"p" * self.MAXIMUM, True),
                 (SECRET.encode() + b"\r", SECRET.encode(), True),
                 # stty -icrnl: a CR LF line keeps no CR, also at the maximum.
                 (SECRET.encode() + b"\r\n", SECRET.encode(), False),
                 (b"p" * self.MAXIMUM + b"\r\n", b"p" * self.MAXIMUM, False),
                 # The terminal's kill and erase characters (stty sane).
                 (b"junk\x15ab\x7fc\n", b"ac", True)]
        for typed, password, icrnl in cases:
            with self.subTest(typed=typed[-12:], length=len(typed), icrnl=icrnl):
                tool, master, slave = self.start(icrnl=icrnl)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, typed)
                result, _ = self.finish(tool, master)
                self.assertEqual(result.returncode, 0, self.shown[-300:])
                self.assert_restored(slave)
                self.assertEqual(self.record(), CLEAN.encode() + b";CVUSER_PWD=" + password)

    def test_an_empty_or_too_long_line_is_refused_with_one_line(self):
        cases = [(b"\n", "no password was typed"), (b"\x04", "no password was typed"),
                 (b"p" * (self.MAXIMUM + 1) + b"\n", "larger than the maximum of %d bytes" % self.MAXIMUM),
                 (b"p" * self.MAXIMUM + b"\rp\n", "larger than the maximum of %d bytes" % self.MAXIMUM)]
        for typed, reason in cases:
            with self.subTest(typed=typed[-12:], length=len(typed)):
                tool, master, slave = self.start(icrnl=False)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, typed)
                result, document = self.finish(tool, master)
                self.assertEqual(result.returncode, 3, self.shown[-300:])
                self.assertIn(reason, document["error"])
                self.assertIsNone(document["status"])
                self.assertEqual(self.shown.count(b"cvclientcfg: "), 1, self.shown[-300:])
                self.assert_restored(slave)
                # Nothing of the line is left for whoever reads the terminal next.
                self.assertEqual(select.select([slave], [], [], 0)[0], [])
                self.assertIsNone(self.record())

    def test_a_signal_that_ends_the_tool_restores_the_terminal_first(self):
        for number in (signal.SIGALRM, signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGQUIT, signal.SIGTERM,
                       signal.SIGUSR1, signal.SIGUSR2, signal.SIGRTMIN):
            with self.subTest(signal=number):
                tool, master, slave = self.start()
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, b"half typed")
                os.kill(tool.pid, number)
                try:
                    self.assertEqual(tool.wait(timeout=self.WAIT), -number)
                except subprocess.TimeoutExpired:
                    self.fail("the signal did not end the tool")
                self.assert_restored(slave)
                self.assertIsNone(self.record())

    def test_a_signal_the_tool_was_started_ignoring_stays_ignored(self):
        tool, master, slave = self.start(preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        self.assert_prompted(tool, master, slave)
        os.kill(tool.pid, signal.SIGHUP)
        self.type(tool, master, SECRET.encode() + b"\n")
        result, _ = self.finish(tool, master)
        self.assertEqual(result.returncode, 0, self.shown)
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())

    def test_a_stop_restores_the_terminal_and_on_continuing_the_prompt_starts_again(self):
        for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=number):
                # A process group of its own, as a shell's job: one that a
                # stop signal stops (the kernel ignores it for an orphaned one).
                tool, master, slave = self.start(preexec_fn=os.setpgrp)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, b"typed before the stop")
                os.kill(tool.pid, number)
                self.assert_stopped_then_prompted_again(tool, master, slave, number)

    def test_a_stop_at_the_read_loses_nothing_typed_at_the_prompt_after_it(self):
        # The stop lands where the tool reads, and the line typed at the
        # prompt that follows is there before the tool reads again.
        if sanitized_tool():
            self.skipTest("a sanitizer's runtime takes read and write for itself")
        tool, master, slave = self.start(preexec_fn=os.setpgrp, preload=(STOP_BEFORE_READ,))
        self.assert_prompted(tool, master, slave)
        self.type(tool, master, b"typed before the stop")
        self.assert_stopped_then_prompted_again(tool, master, slave, signal.SIGTTIN)

    def assert_stopped_then_prompted_again(self, tool, master, slave, number):
        """The tool stops with the terminal restored; continued, it prompts
        again and takes the line typed then."""
        deadline = time.monotonic() + self.WAIT
        status = 0
        while time.monotonic() < deadline:
            pid, status = os.waitpid(tool.pid, os.WUNTRACED | os.WNOHANG)
            if pid != 0:
                break
            time.sleep(0.01)
        self.assertTrue(os.WIFSTOPPED(status), "the tool did not stop")
        self.assertEqual(os.WSTOPSIG(status), number)
        self.assert_restored(slave)
        os.kill(tool.pid, signal.SIGCONT)
        self.assert_prompted(tool, master, slave, times=2)
        self.type(tool, master, SECRET.encode() + b"\n")
        result, _ = self.finish(tool, master)
        self.assertEqual(result.returncode, 0, self.shown)
        self.assert_restored(slave)
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())

    def test_a_password_file_that_is_a_terminal_is_read_as_at_the_prompt(self):
        def controlling_terminal():
            # The pseudo-terminal as the tool's own, for /dev/tty.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        for path in ("/dev/tty", "/dev/stdin", "/dev/fd/0"):
            with self.subTest(path=path):
                tool, master, slave = self.start(options=["--password-file", path], preexec_fn=controlling_terminal)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, SECRET.encode() + b"\n")
                result, _ = self.finish(tool, master)
                self.assertEqual(result.returncode, 0, self.shown)
                self.assert_restored(slave)
                self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())
                self.assertNotIn(SECRET.encode(), self.shown)

    def test_from_a_pipe_the_password_is_read_without_a_prompt(self):
        result = self.run_with_stand_in(["configure", CLEAN, "--password-stdin"], stdin=SECRET.encode())
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))


def command_line(pid):
    """The command line of a process, or b"" once it is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            return cmdline.read()
    except OSError:
        return b""


def command_lines():
    """The command lines of every process there is (a set: an ended process
    reads as empty, so a caller that keeps what it saw adds, never replaces)."""
    return {command_line(int(entry)) for entry in os.listdir("/proc") if entry.isdigit()}


def unread_bytes(pipe):
    """Bytes written into a pipe that its reader has not read yet."""
    return struct.unpack("i", fcntl.ioctl(pipe.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]


class Force(StandInCase):
    FORCE = "FORCE_CONFIGURE=YES"

    def test_the_force_record_comes_after_the_records_and_before_the_password(self):
        records = self.write_file("records", b"FILESYSTEM=STANDARD\nCVUSER_NAME=op\n")
        password = self.write_file("pw", b"p_w;Y")
        # (input options, standard input, the records that must arrive)
        cases = [(["--", CLEAN], b"", ["FILESYSTEM=STANDARD", self.FORCE]),
                 (["--", ""], b"", [self.FORCE]),
                 (["--password-file", password, "--", CLEAN], b"", ["FILESYSTEM=STANDARD", self.FORCE, "CVUSER_PWD=p_w;Y"]),
                 (["--records", records, "--password-stdin"], b"pw\n",
                  ["FILESYSTEM=STANDARD", "CVUSER_NAME=op", self.FORCE, "CVUSER_PWD=pw"]),
                 # The separator in the force record: joined again.
                 (["--file", "-"], b"GFILESYSTEM=STANDARDGCVUSER_NAME=op\n",
                  ["FILESYSTEM=STANDARD", "CVUSER_NAME=op", self.FORCE]),
                 (["--", "_FILESYSTEM=STANDARD"], b"", ["FILESYSTEM=STANDARD", self.FORCE]),
                 (["--password-file", password, "--", "YFILESYSTEM=STANDARD"], b"",
                  ["FILES", "STEM=STANDARD", self.FORCE, "CVUSER_PWD=p_w;Y"])]
        for options, stdin, expected in cases:
            with self.subTest(options=options, stdin=stdin):
                result = self.run_with_stand_in(["configure", "--force"] + options, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                separator, received = declaration_records(self.record().decode())
                self.assertEqual(received, expected)
                self.assertFalse(any(separator in record for record in received))
                without = self.run_with_stand_in(["configure"] + options, stdin=stdin)
                self.assertEqual(without.returncode, 0, without.stderr)
                self.assertNotIn(self.FORCE.encode(), self.record())

    def test_check_takes_the_declaration_with_the_force_record_and_uids_refuses_it(self):
        result = run(["check", "--force", "--explain", CLEAN])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"record 2: FORCE_CONFIGURE=YES: ", result.stdout)
        result = run(["uids", "--force"])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--force", result.stderr)


class Records(StandInCase):
    def test_records_are_joined_with_a_separator_that_none_holds(self):
        cases = [(b"FILESYSTEM=STANDARD\nCVUSER_NAME=op\n", ["FILESYSTEM=STANDARD", "CVUSER_NAME=op"]),
                 (b"A=1;2\r\nB=x|y\n\nC=,\n", ["A=1;2", "B=x|y", "C=,"]),
                 (b"NOTE=a=b", ["NOTE=a=b"]), (b"", [])]
        for content, expected in cases:
            for via in ("file", "stdin"):
                for password in (None, b"p;w|d"):
                    with self.subTest(content=content, via=via, password=password):
                        arguments = ["configure", "--records"]
                        arguments += [self.write_file("records", content)] if via == "file" else ["-"]
                        stdin = content if via == "stdin" else b""
                        if password is not None:
                            arguments += ["--password-file", self.write_file("pw", password)]
                        result = self.run_with_stand_in(arguments, stdin=stdin)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        separator, records = declaration_records(self.record().decode())
                        wanted = expected + ([] if password is None else ["CVUSER_PWD=" + password.decode()])
                        self.assertEqual(records, wanted)
                        self.assertFalse(any(separator in record for record in records))

    def test_records_in_a_missing_file_run_nothing(self):
        result = self.run_with_stand_in(["configure", "--records", os.path.join(self.folder.name, "missing")])
        self.assertEqual(result.returncode, 3)
        self.assertIn(b"missing", result.stderr)
        self.assertIsNone(self.record())


class Json(StandInCase):
    def test_every_command_reports_the_library_exactly(self):
        for status in [0, 1, 2, errno.EINVAL, errno.EILSEQ, 256, 1321, 2**64 - 1]:
            for arguments in (["uids"], ["configure", CLEAN]):
                with self.subTest(status=status, arguments=arguments):
                    result = self.run_with_stand_in(["--json"] + arguments, status=status,
                                                    message="WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\nlast",
                                                    uids="FSSTANDARD\nOTHER")
                    document = json_result(self, result)
                    self.assertEqual(document["command"], arguments[0])
                    self.assertEqual(document["status"], status)
                    if arguments[0] == "configure":
                        self.assertEqual(document["messages"], ["WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING", "last"])
                    else:
                        self.assertEqual(document["uids"], ["FSSTANDARD", "OTHER"] if status == 0 else [])

    def test_with_the_library_and_on_failures_of_the_tool(self):
        cases = [(["--json", "uids"], 0), (["check", "--json", CLEAN], 0),
                 (["--json", "configure", "\udcff;A=1"], 1),
                 (["--json"], 2), (["--json", "bogus", ";CVUSER_PWD=" + SECRET], 2), (["--json", "uids", "x"], 2),
                 (["--json", "configure", "--file", "/nonexistent/declaration"], 3),
                 (["--json", "configure", "--file", ";CVUSER_PWD=" + SECRET], 3)]
        for arguments, exit_status in cases:
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, exit_status)
                document = json_result(self, result)
                self.assertNotIn(SECRET, json.dumps(document))
                self.assertNotIn(SECRET.encode(), result.stderr)
        self.assertEqual(json_result(self, run(["--json", "uids"]))["uids"], ["FSSTANDARD"])
        self.assertEqual(json_result(self, run(["--json", "configure", "\udcff;A=1"]))["status_name"],
                         "invalid_encoding")

    def test_messages_are_utf8_whatever_the_locale(self):
        locales = os.environ.get("CVCLIENTCFG_TEST_LOCALES", "")
        if not os.path.exists(os.path.join(locales, "en_US.ISO-8859-1")):
            self.skipTest("the test locale en_US.ISO-8859-1 was not generated")
        latin1 = {"LC_ALL": "en_US.ISO-8859-1", "LOCPATH": locales}
        result = run(["--json", "configure", CLEAN], environment=dict(latin1, **{
            "LD_PRELOAD": STAND_IN, "ASAN_OPTIONS": "verify_asan_link_order=0", "STANDIN_MESSAGE": "caf\udce9"}))
        self.assertEqual(json_result(self, result)["messages"], ["caf\u00e9"])
        # The tool's own error names a file in the locale's encoding too.
        result = run(["--json", "configure", "--file", "/nonexistent/caf\udce9"], environment=latin1)
        self.assertIn("/nonexistent/caf\u00e9", json_result(self, result)["error"])


    def test_every_answer_names_the_encoding_the_library_converts_with(self):
        locales = os.environ.get("CVCLIENTCFG_TEST_LOCALES", "")
        environments = [({}, "UTF-8"), ({"LC_ALL": "C"}, "ANSI_X3.4-1968"),
                        # Not installed: the library converts in the C locale.
                        ({"LC_ALL": "xx_YY.UTF-8"}, "ANSI_X3.4-1968")]
        if os.path.exists(os.path.join(locales, "en_US.ISO-8859-1")):
            environments.append(({"LC_ALL": "en_US.ISO-8859-1", "LOCPATH": locales}, "ISO-8859-1"))
        for environment, encoding in environments:
            for arguments in (["uids"], ["check", CLEAN], ["configure", ";JUNK", "--strict"], ["bogus"],
                              ["check", "--file", "/nonexistent"]):
                with self.subTest(environment=environment, arguments=arguments):
                    result = self.run_with_stand_in(["--json"] + arguments, environment=environment)
                    self.assertEqual(json_result(self, result)["encoding"], encoding)

    def test_library_text_that_is_no_text_in_the_locale_comes_out_replaced(self):
        # Bytes of Latin-1 in a UTF-8 locale, after the library has run.
        for arguments, texts, member, expected in (
                (["configure", CLEAN], {"message": "caf\udce9\nok"}, "messages", ["caf\ufffd", "ok"]),
                (["uids"], {"uids": "FSSTANDARD\nX\udcff"}, "uids", ["FSSTANDARD", "X\ufffd"])):
            with self.subTest(arguments=arguments):
                result = self.run_with_stand_in(["--json"] + arguments, **texts)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(json_result(self, result)[member], expected)
                if arguments[0] == "configure":
                    self.assertEqual(self.record(), CLEAN.encode())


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
        locales = os.environ.get("CVCLIENTCFG_TEST_LOCALES", "")
        if not os.path.exists(os.path.join(locales, "en_US.ISO-8859-1")):
            self.skipTest("the test locale en_US.ISO-8859-1 was not generated")
        # A soft hyphen and an e-acute in Latin-1: the one escaped, the other
        # written in the locale's encoding on standard error, in UTF-8 in JSON.
        result = run(["--json", "check", ";A\udcadB\udce9=1"], environment={"LC_ALL": "en_US.ISO-8859-1",
                                                                            "LOCPATH": locales})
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


class JsonText(unittest.TestCase):
    def test_characters_at_the_utf8_length_boundaries_come_out_exact(self):
        characters = ["\x7f", "\x80", "\u07ff", "\u0800", "\ud7ff", "\ue000", "\uffff", "\U00010000", "\U0010ffff"]
        declaration = ";" + ";".join("K%d%s=1" % (index, character) for index, character in enumerate(characters))
        result = run(["--json", "check", declaration])
        self.assertEqual(result.returncode, 0, result.stderr)
        # The raw bytes, not only what a lenient decoder makes of them.
        for index, character in enumerate(characters):
            self.assertIn(json.dumps("K%d%s" % (index, character), ensure_ascii=False).encode(), result.stdout)
        self.assertEqual([key for _, _, key in warnings_of(json_result(self, result))],
                         ["K%d%s" % (index, character) for index, character in enumerate(characters)])

    def test_the_overriding_record_is_named_by_its_position(self):
        result = run(["check", ";CVUSER_NAME=a;FILESYSTEM=STANDARD;NOTE=x;CVUSER_NAME=b;CVUSER_NAME=c"])
        lines = result.stderr.decode().splitlines()
        self.assertIn("cvclientcfg: warning: record 1 (key 'CVUSER_NAME') is overridden by record 4", lines)
        self.assertIn("cvclientcfg: warning: record 4 (key 'CVUSER_NAME') is overridden by record 5", lines)

    def test_after_the_double_dash_json_is_no_option(self):
        for arguments, exit_status in ((["check", "--", "--json"], 0), (["check", "--", CLEAN, "--json"], 2),
                                       (["--", "--json"], 2)):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, exit_status, result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_the_error_holds_the_reason_of_every_failure(self):
        for status, words in ((errno.EILSEQ, ["status %d" % errno.EILSEQ, "invalid_encoding", "not valid text"]),
                              (errno.EINVAL, ["status %d" % errno.EINVAL, "invalid_argument"]),
                              (2, ["status 2", "account_incomplete"])):
            with self.subTest(status=status):
                result = run(["--json", "configure", CLEAN], environment={
                    "LD_PRELOAD": STAND_IN, "ASAN_OPTIONS": "verify_asan_link_order=0", "STANDIN_STATUS": str(status)})
                self.assertEqual(result.returncode, 1)
                error = json_result(self, result)["error"]
                for word in words:
                    self.assertIn(word, error)
                self.assertIn(error.encode(), result.stderr)
        result = run(["--json", "check", "\udcff;A=1"])
        self.assertIn("LC_ALL names the locale 'C.UTF-8'", json_result(self, result)["error"])


class LostOutput(unittest.TestCase):
    def test_output_that_cannot_be_written_fails_with_one_line(self):
        cases = [["uids"], ["--help"], ["--version"], ["--json", "uids"], ["--json", "configure", CLEAN],
                 ["check", "--explain", CLEAN]]
        for arguments in cases:
            for target in ("full", "closed"):
                with self.subTest(arguments=arguments, target=target):
                    if target == "full":
                        with open("/dev/full", "wb") as full:
                            result = subprocess.run([TOOL] + arguments, stdout=full, stderr=subprocess.PIPE, timeout=60)
                    else:
                        result = subprocess.run([TOOL] + arguments, stderr=subprocess.PIPE, timeout=60,
                                                preexec_fn=lambda: os.close(1))
                    self.assertEqual(result.returncode, 4, result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertIn(b"standard output", result.stderr)

    def test_output_larger_than_a_pipe_that_cannot_be_written_fails(self):
        # The report is written as it is made, many buffers of it.
        declaration = ";" + ";".join("UNKNOWN_%d=x" % number for number in range(3000))
        for target in ("full", "closed"):
            with self.subTest(target=target):
                if target == "full":
                    with open("/dev/full", "wb") as full:
                        result = subprocess.run([TOOL, "--json", "check", declaration], stdout=full,
                                                stderr=subprocess.PIPE, timeout=60)
                else:
                    result = subprocess.run([TOOL, "--json", "check", declaration], stderr=subprocess.PIPE,
                                            timeout=60, preexec_fn=lambda: os.close(1))
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertIn(b"standard output", result.stderr.splitlines()[-1])

    def test_nothing_to_write_to_a_closed_output_is_no_failure(self):
        result = subprocess.run([TOOL, "configure", CLEAN], stderr=subprocess.PIPE, timeout=60,
                                preexec_fn=lambda: os.close(1))
        self.assertEqual((result.returncode, result.stderr), (0, b""))


    def test_memory_that_runs_out_after_the_close_writes_nothing_more_to_standard_output(self):
        if sanitized_tool():
            self.skipTest("a sanitizer's runtime allocates for itself")
        with tempfile.TemporaryDirectory() as folder:
            aftermath = os.path.join(folder, "aftermath")
            for arguments in (["--json", "check", CLEAN], ["--json", "uids"]):
                with self.subTest(arguments=arguments):
                    result = run(arguments, environment={"LD_PRELOAD": FAILING_CLOSE,
                                                         "FAILING_CLOSE_AFTERMATH": aftermath})
                    self.assertEqual((result.returncode, result.stderr), (6, b"cvclientcfg: out of memory\n"))
                    # The report, written whole before the close; nothing after it.
                    self.assertEqual(json.loads(result.stdout)["status"], 0)
                    with open(aftermath, "rb") as written:
                        self.assertEqual(written.read(), b"")


    def test_memory_that_runs_out_while_the_report_is_written_ends_it_there(self):
        if sanitized_tool():
            self.skipTest("a sanitizer's runtime allocates for itself")
        # Far more than one buffer of report, with keys whose shown form is
        # made as it is written.
        declaration = ";" + ";".join("K\u0101%d=x" % number for number in range(3000))
        result = run(["--json", "check", declaration], environment={"LD_PRELOAD": FAILING_CLOSE,
                                                                     "FAILING_AFTER_FIRST_WRITE": "1"})
        self.assertEqual(result.returncode, 6, result.stderr[-300:])
        self.assertEqual(result.stderr.splitlines()[-1], b"cvclientcfg: out of memory")
        # The report begun is not followed by another object, nor ended as
        # if it were whole.
        self.assertTrue(result.stdout.startswith(b'{\n  "command": "check"'), result.stdout[:100])
        self.assertFalse(b"out of memory" in result.stdout, result.stdout[-300:])
        with self.assertRaises(ValueError):
            json.loads(result.stdout)


class ClosedStandardDescriptors(StandInCase):
    """Started with descriptor 0, 1 or 2 closed, as a daemon or cron may
    start it."""

    def run_closed(self, descriptor, arguments):
        for path in (self.record_path, self.descriptors_path()):
            if os.path.exists(path):
                os.remove(path)
        return subprocess.run([TOOL] + arguments, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              preexec_fn=lambda: os.close(descriptor),
                              env=dict(os.environ, LD_PRELOAD=STAND_IN, LC_ALL="C.UTF-8",
                                       ASAN_OPTIONS="verify_asan_link_order=0", STANDIN_RECORD=self.record_path,
                                       STANDIN_DESCRIPTORS=self.descriptors_path()))

    def descriptors_path(self):
        return os.path.join(self.folder.name, "descriptors")

    def test_a_file_opened_while_it_runs_never_takes_a_standard_descriptor(self):
        password = self.write_file("pw", SECRET.encode())
        for descriptor in (0, 1, 2):
            for arguments in (["configure", CLEAN, "--password-file", password], ["uids"]):
                with self.subTest(descriptor=descriptor, arguments=arguments[0]):
                    result = self.run_closed(descriptor, arguments)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(self.descriptors_path(), encoding="ascii") as file:
                        number = int(file.read().split()[1])
                    self.assertGreater(number, 2)
                    if arguments[0] == "configure":
                        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())

    def test_a_closed_input_still_cannot_be_read(self):
        # Not an empty declaration: nothing is there to read.
        result = self.run_closed(0, ["configure", "--file", "-"])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stderr, b"cvclientcfg: cannot read standard input: Bad file descriptor\n")
        self.assertIsNone(self.record())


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
    TOOL, STAND_IN, FAILING_CLOSE, STOP_BEFORE_READ, VERSION = sys.argv[1:6]
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:])
