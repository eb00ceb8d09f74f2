#!/usr/bin/env python3
"""The cvclientcfg tool as a shell user meets it: commands, input, exit
statuses, messages. Run: test_cli.py TOOL STAND_IN VERSION [unittest args].

TOOL is the built tool. STAND_IN is a shared library that stands in for the
library's C functions when preloaded (library_stand_in.c); it is used only for
configure and uids, whose texts it hands out and takes back itself.
"""
import errno
import fcntl
import json
import os
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import uuid

import jsonschema  # Debian's python3-jsonschema: these tests run with /usr/bin/python3

TOOL = STAND_IN = VERSION = None
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "result.schema.json"), encoding="utf-8") as schema:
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
             ["configure", "--records", "-", "--password-file", "/proc/self/fd/0"]]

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

    def test_the_file_standard_input_is_redirected_from_is_no_password_file_beside_it(self):
        declaration = self.write_file("declaration", CLEAN.encode())
        for option in ("--file", "--records"):
            with self.subTest(option=option), open(declaration, "rb") as stdin:
                result = subprocess.run([TOOL, "configure", option, "-", "--password-file", declaration], stdin=stdin,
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
    case.assertEqual(document["error"] is not None, result.returncode in (2, 3, 5), text)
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
        (";FILESYSTEM_UID=FSSTANDARD;FILESYSTEM_GRT=YES",
         [(1, "unknown_key", "FILESYSTEM_UID"), (2, "unknown_key", "FILESYSTEM_GRT")]),
        (";;JUNK;;FILESYSTEM=STANDARD;", [(1, "no_equals", "")]),
        (";CVUSER_NAME=a;FILESYSTEM=STANDARD;CVUSER_NAME=b", [(1, "overridden", "CVUSER_NAME")]),
        (";FILESYSTEM=STANDARD;FILESYSTEM=STANDARD", [(1, "overridden", "FILESYSTEM")]),
        # The force flag is never cleared: the later record does nothing.
        (";FORCE_CONFIGURE=YES;FORCE_CONFIGURE=NO", [(2, "no_effect", "FORCE_CONFIGURE")]),
        ("=FILESYSTEM=STANDARD=NOTE=x", [(2, "unknown_key", "NOTE")]),
        # A password that holds the separator: its tail is never shown.
        (";CVUSER_PWD=ab;cd=" + SECRET + ";tail", [(2, "unknown_key", ""), (3, "no_equals", "")]),
        (";CVUSER_PWD=a;CVUSER_PWD=" + SECRET, [(1, "overridden", "CVUSER_PWD")]),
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
                    lines = [line for line in result.stderr.splitlines() if b"warning: record" in line]
                    self.assertEqual(len(lines), len(expected), result.stderr)
                    for line, (position, _, _) in zip(lines, expected):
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


def declaration_records(declaration):
    """The separator and the records the library reads from a declaration."""
    separator, body = declaration[:1], declaration[1:]
    return separator, [record for record in body.split(separator) if record] if separator else []


class PasswordApart(StandInCase):
    # (password as given, the password the library must receive)
    PASSWORDS = [(SECRET, SECRET), (SECRET + "\n", SECRET), (SECRET + "\r\n", SECRET), (SECRET + "\n\n", SECRET + "\n"),
                 ("", ""), ("\n", ""), (" a;b|c ", " a;b|c "), ("=;=", "=;=")]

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

    def test_a_password_holding_every_separator_candidate_is_refused(self):
        password = bytes(byte for byte in range(1, 128) if byte not in b"=\n")
        for stdin_password in (False, True):
            with self.subTest(stdin=stdin_password):
                result = self.passes(["configure", "--json", CLEAN], password, stdin_password)
                self.assertEqual(result.returncode, 3)
                self.assertEqual(json_result(self, result)["status"], None)
                self.assertEqual(result.stderr.count(b"\n"), 1)
                self.assertIsNone(self.record())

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

    def test_nothing_to_write_to_a_closed_output_is_no_failure(self):
        result = subprocess.run([TOOL, "configure", CLEAN], stderr=subprocess.PIPE, timeout=60,
                                preexec_fn=lambda: os.close(1))
        self.assertEqual((result.returncode, result.stderr), (0, b""))


class EncodingMessages(unittest.TestCase):
    def test_the_message_names_the_variable_the_locale_and_why(self):
        cases = [({"LC_ALL": "xx_YY.UTF-8"}, [b"LC_ALL", b"'xx_YY.UTF-8'", b"not installed", b"ASCII only"]),
                 ({"LC_ALL": "", "LANG": "xx_YY.UTF-8"}, [b"LANG", b"not installed"]),
                 ({"LC_ALL": "", "LC_CTYPE": "C"}, [b"LC_CTYPE", b"'C'", b"ASCII only"]),
                 ({"LC_ALL": ""}, [b"none of LC_ALL, LC_CTYPE and LANG", b"ASCII only"]),
                 ({"LC_ALL": "LC_CTYPE=C.UTF-8;LC_NUMERIC=C"}, [b"LC_ALL", b"composite", b"ASCII only"]),
                 ({"LC_ALL": "C.UTF-8"}, [b"LC_ALL", b"UTF-8"])]
        for environment, words in cases:
            for command in ("configure", "check"):
                with self.subTest(environment=environment, command=command):
                    declaration = "\udcc3\udca9;FILESYSTEM=STANDARD" if environment["LC_ALL"] != "C.UTF-8" else "\udcff;A=1"
                    result = run([command, declaration], environment=environment)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    for word in words:
                        self.assertIn(word, result.stderr)


if __name__ == "__main__":
    TOOL, STAND_IN, VERSION = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
