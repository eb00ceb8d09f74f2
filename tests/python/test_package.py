#!/usr/bin/env python3
"""The cvclientcfg Python package as a Python host uses it.
Run: test_package.py LIBRARY STAND_IN TOOL VERSION [unittest args].

LIBRARY is the built library, STAND_IN the stand-in for its C functions
(tests/support/library_stand_in.c), TOOL the built command-line tool, VERSION
the CMake project's version. The package is imported from the interpreter's
path: the source tree (PYTHONPATH) under CTest, the installed package in the
installation stage. CVCLIENTCFG_TEST_SANITIZERS names the sanitizers the
library and tool are built with, if any.
"""
import ctypes
import errno
import json
import locale
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import cvclientcfg
from cvclientcfg import RecordWarning, Result

LIBRARY = STAND_IN = TOOL = VERSION = None
SECRET = "s3cr3t;Pa55|w=rd"
VARIABLES = ("LC_ALL", "LC_CTYPE", "LANG", "LOCPATH", "CVCLIENTCFG_LIBRARY", "CVCLIENTCFG_TOOL", "PATH",
             "LD_PRELOAD", "STANDIN_REAL_LIBRARY", "STANDIN_RECORD", "STANDIN_STATUS", "STANDIN_MESSAGE")
# A host that hangs fails its test after this many seconds; a host that
# works ends in well under one.
HOST_SECONDS = 10


class EnvironmentCase(unittest.TestCase):
    """Each test sets the variables it needs; they are restored afterwards."""

    def setUp(self):
        saved = {name: os.environ.get(name) for name in VARIABLES}

        def restore():
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        self.addCleanup(restore)
        for name in ("LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"):
            os.environ.pop(name, None)
        os.environ["LC_ALL"] = "C.UTF-8"
        os.environ["CVCLIENTCFG_LIBRARY"] = LIBRARY
        os.environ["CVCLIENTCFG_TOOL"] = TOOL
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)


class ToolWithStandIn(EnvironmentCase):
    """The real tool, with the stand-in preloaded into it: what reached the
    library's configureClient, and any status the test chooses."""

    def setUp(self):
        super().setUp()
        # After whatever the environment preloads already (a sanitizer's
        # runtime must stay first).
        os.environ["LD_PRELOAD"] = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), STAND_IN]))
        os.environ["STANDIN_RECORD"] = self.path("record")

    def answer(self, status=0, message=b""):
        os.environ["STANDIN_STATUS"] = str(status)
        os.environb[b"STANDIN_MESSAGE"] = message
        if os.path.exists(self.path("record")):
            os.remove(self.path("record"))

    def declaration(self):
        """The bytes that reached configureClient, or None."""
        if not os.path.exists(self.path("record")):
            return None
        with open(self.path("record"), "rb") as record:
            return record.read()


class InProcessStandIn(EnvironmentCase):
    """The stand-in loaded by the package in place of the library."""

    def setUp(self):
        super().setUp()
        os.environ["CVCLIENTCFG_LIBRARY"] = STAND_IN
        # The functions the stand-in does not replace are the real library's.
        os.environ["STANDIN_REAL_LIBRARY"] = LIBRARY
        self.stand_in = ctypes.CDLL(STAND_IN)  # the handle the package gets too
        self.stand_in.standInAnswer.argtypes = [ctypes.c_ulong, ctypes.c_char_p]
        self.addCleanup(lambda: self.assertEqual(self.stand_in.standInOutstanding(), 0,
                                                 "every text handed out is released"))

    def answer(self, status=0, text=b""):
        self.stand_in.standInAnswer(status, text)


class WithTheLibrary(EnvironmentCase):
    DECLARATIONS = [";", ";FILESYSTEM=STANDARD", ";FORCE_CONFIGURE=YES", ";NOTE=a=b;;",
                    "|FILESYSTEM=STANDARD|CVUSER_DOMAIN=CORP|CVUSER_NAME=op", "\u00e9FILESYSTEM=STANDARD",
                    {"FILESYSTEM": "STANDARD", "CVUSER_NAME": "op\u00e9;|"}, {"NOTE": "two\nlines"}, {}]

    def test_discovered_uids(self):
        self.assertEqual(cvclientcfg.discovered_uids(), ["FSSTANDARD"])

    def test_every_declaration_configures_and_checks_with_status_0(self):
        for declaration in self.DECLARATIONS:
            for options in ({}, {"force": True}, {"password": SECRET}, {"force": True, "password": SECRET}):
                for run in (cvclientcfg.configure, cvclientcfg.check):
                    with self.subTest(declaration=declaration, options=options, run=run.__name__):
                        result = run(declaration, **options)
                        # The warnings are the tool's to decide.
                        self.assertEqual((result.status, result.name, result.messages), (0, "ok", []))
                        self.assertTrue(result.ok)

    def test_the_record_warnings_come_from_both_commands(self):
        cases = [(";FILESYSTEM=STANDARD;TYPO=1", [RecordWarning(2, "TYPO", "unknown_key")]),
                 ({"CVUSER_NAME": "a", "FILESYSTEM": "STANDARD"}, []),
                 (";CVUSER_NAME=a;CVUSER_NAME=b", [RecordWarning(1, "CVUSER_NAME", "overridden")]),
                 (";FILESYSTEM=STANDARD", [])]
        for declaration, expected in cases:
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(declaration=declaration, run=run.__name__):
                    result = run(declaration)
                    self.assertEqual(result.warnings, expected)
                    self.assertEqual(result.status, 0)

    def test_a_password_at_the_maximum_passes_one_byte_more_is_refused_naming_it(self):
        self.assertEqual(cvclientcfg.PASSWORD_MAXIMUM_BYTES, 65536)
        for run in (cvclientcfg.configure, cvclientcfg.check):
            for password, fits in (("x" * 65536, True), ("\u00e9" * 32768, True),
                                   ("x" * 65537, False), ("\u00e9" * 32768 + "x", False)):
                with self.subTest(run=run.__name__, characters=len(password), fits=fits):
                    if fits:
                        self.assertTrue(run(";CVUSER_NAME=op", password=password).ok)
                        continue
                    with self.assertRaises(cvclientcfg.InvalidArgumentError) as raised:
                        run(";CVUSER_NAME=op", password=password)
                    self.assertRegex(str(raised.exception), r"^the password is 6553[67] bytes long .*65536 bytes$")

    def test_a_password_that_is_no_str_is_a_type_error_saying_so(self):
        for password in (b"x", 5, ["x"]):
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(password=password, run=run.__name__):
                    with self.assertRaises(TypeError) as raised:
                        run(";A=1", password=password)
                    self.assertIn("must be a str, not %s" % type(password).__name__, str(raised.exception))

    def test_the_version_is_the_librarys(self):
        self.assertEqual(cvclientcfg.__version__, VERSION)

    def test_text_the_locale_cannot_carry_raises_invalid_encoding(self):
        cases = [("C.UTF-8", ";A=\udcff", {}), ("C", ";A=\u00e9", {}), ("C", {"A": "\u20ac"}, {}),
                 ("C", {"A": "\u20ac\n"}, {}), ("C", ";A=1", {"password": "\u00e9"})]
        for locale_name, declaration, options in cases:
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(locale=locale_name, declaration=declaration, options=options, run=run.__name__):
                    os.environ["LC_ALL"] = locale_name
                    with self.assertRaises(cvclientcfg.InvalidEncodingError) as raised:
                        run(declaration, **options)
                    self.assertEqual(raised.exception.errno, errno.EILSEQ)
                    self.assertIsInstance(raised.exception, ValueError)

    def test_arguments_that_cannot_be_passed_raise_invalid_argument(self):
        # (declaration, options, what the message names)
        cases = [(None, {}, "declaration"), (";A=1\0;B=2", {}, "declaration"),
                 (";A=1", {"password": "a\0b"}, "password"), ({"A=B": "1"}, {}, "key"),
                 ({"A=B": "\n"}, {}, "key"), ({"A": "x\0y"}, {}, "NUL"),
                 (";A=1", {"password": ""}, "password is empty"), ({}, {"password": ""}, "password is empty")]
        for declaration, options, named in cases:
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(declaration=declaration, options=options, run=run.__name__):
                    with self.assertRaises(cvclientcfg.InvalidArgumentError) as raised:
                        run(declaration, **options)
                    self.assertEqual(raised.exception.errno, errno.EINVAL)
                    self.assertIn(named, str(raised.exception))

    def test_a_declaration_of_another_type_is_a_type_error(self):
        for declaration in (b";A=1", [("A", "1")], {"A": 1}):
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(declaration=declaration, run=run.__name__), self.assertRaises(TypeError):
                    run(declaration)


class StatusNames(ToolWithStandIn):
    """The names are the library's: the package asks it, for status_name()
    and for every Result, whatever the status."""

    # The statuses of fixed value, as the library declares them.
    HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "common", "include",
                          "cvclientcfg_status.h")

    def expected_names(self):
        with open(self.HEADER, encoding="utf-8") as header:
            enum = re.search(r"enum cvclientcfg_status \{(.*?)\};", header.read(), re.DOTALL).group(1)
        names = {int(value): name.lower() for name, value in re.findall(r"CVCLIENTCFG_STATUS_(\w+) = (\d+)", enum)}
        self.assertGreaterEqual(len(names), 4)
        names.update({errno.EINVAL: "invalid_argument", errno.EILSEQ: "invalid_encoding", 3: "other",
                      7: "other", 256: "other", 2**64 - 1: "other"})
        return names

    def test_each_status_has_the_librarys_name(self):
        library = ctypes.CDLL(LIBRARY)
        library.getStatusName.argtypes = [ctypes.c_ulong]
        library.getStatusName.restype = ctypes.c_char_p
        for status, name in self.expected_names().items():
            with self.subTest(status=status):
                self.assertEqual(cvclientcfg.status_name(status), name)
                self.assertEqual(library.getStatusName(status).decode(), name)

    def test_a_number_beyond_the_librarys_statuses_is_other(self):
        # An unsigned long would wrap these around to 0 ("ok") and 2**64 - 1.
        for status in (2**64, 2**64 + 1, -1):
            with self.subTest(status=status):
                self.assertEqual(cvclientcfg.status_name(status), "other")
        for status in (True, 1.0, "1"):
            with self.subTest(status=status), self.assertRaises(TypeError):
                cvclientcfg.status_name(status)

    def test_every_result_is_named_so(self):
        for status, name in self.expected_names().items():
            if status in (errno.EINVAL, errno.EILSEQ):
                continue  # exceptions, below
            with self.subTest(status=status):
                self.answer(status, b"WARN:X\n")
                self.assertEqual(cvclientcfg.configure(";A=1"),
                                 Result(status, name, ["WARN:X"], [RecordWarning(1, "A", "unknown_key")]))

    def test_the_librarys_einval_and_eilseq_raise(self):
        for status, expected in ((errno.EINVAL, cvclientcfg.InvalidArgumentError),
                                 (errno.EILSEQ, cvclientcfg.InvalidEncodingError)):
            with self.subTest(status=status):
                self.answer(status)
                with self.assertRaises(expected):
                    cvclientcfg.configure(";A=1", password=SECRET)


class DeclarationStrings(ToolWithStandIn):
    """The exact declaration that reaches the library through the tool."""

    def test_records_are_added_last_and_joined_with_a_separator_in_none(self):
        cases = [
            (";A=1", {}, b";A=1"),
            (";A=1", {"force": True}, b";A=1;FORCE_CONFIGURE=YES"),
            (";A=1", {"password": "pw"}, b";A=1;CVUSER_PWD=pw"),
            (";A=1", {"force": True, "password": "pw"}, b";A=1;FORCE_CONFIGURE=YES;CVUSER_PWD=pw"),
            # the separator in the password: every record joined anew
            (";A=1;B=x|y", {"password": "p;w"}, b",A=1,B=x|y,CVUSER_PWD=p;w"),
            (";A=1", {"password": "two\nlines\r"}, b";A=1;CVUSER_PWD=two\nlines\r"),
            ("", {"force": True}, b";FORCE_CONFIGURE=YES"),
            # "=" as the separator: keys and values take turns
            ("=A=1=B=2", {"force": True}, b";A=1;B=2;FORCE_CONFIGURE=YES"),
            # "E" occurs in the force record; the record without "=", which
            # the library passes over, stays where it was
            ("EA=1EJUNKEB=2", {"force": True}, b";A=1;JUNK;B=2;FORCE_CONFIGURE=YES"),
            ({"A": "1", "B": "x;y", "": ""}, {}, b"|A=1|B=x;y|="),
            ({"A": "two\nlines", "B": "ends\r"}, {"force": True}, b";A=two\nlines;B=ends\r;FORCE_CONFIGURE=YES"),
            ({"A": "1"}, {"force": True, "password": "a|b,c"}, b";A=1;FORCE_CONFIGURE=YES;CVUSER_PWD=a|b,c"),
            ({}, {}, b";"),
            (";A=caf\u00e9", {}, b";A=caf\xc3\xa9"),
        ]
        for declaration, options, expected in cases:
            with self.subTest(declaration=declaration, options=options):
                self.answer()
                self.assertTrue(cvclientcfg.configure(declaration, **options).ok)
                self.assertEqual(self.declaration(), expected)

    def test_with_every_ascii_character_taken_the_encoding_decides(self):
        # The library's join: beyond ASCII where the encoding has more
        # characters, refused before the library runs where it has none.
        every_character = "".join(chr(code) for code in range(1, 128))
        taken = every_character.encode()
        for locale_name, separator in (("C.UTF-8", b"\xc2\x80"), ("C", None)):
            for declaration, options, records in [({"A": every_character}, {}, [b"A=" + taken]),
                                                  (";A=1", {"password": every_character},
                                                   [b"A=1", b"CVUSER_PWD=" + taken])]:
                with self.subTest(locale=locale_name, options=options):
                    os.environ["LC_ALL"] = locale_name
                    self.answer()
                    if separator is None:
                        with self.assertRaises(cvclientcfg.InvalidArgumentError) as raised:
                            cvclientcfg.configure(declaration, **options)
                        self.assertIn("every character that could separate", str(raised.exception))
                        self.assertIsNone(self.declaration())
                        continue
                    self.assertTrue(cvclientcfg.configure(declaration, **options).ok)
                    self.assertEqual(self.declaration().split(separator), [b""] + records)

    def build_locale(self, charmap, name="fr_FR"):
        if shutil.which("localedef") is None:
            self.skipTest("localedef is not installed")
        folder = tempfile.mkdtemp(dir=self.folder)
        built = subprocess.run(["localedef", "-i", "fr_FR", "-f", charmap, os.path.join(folder, name)],
                               capture_output=True, env=dict(os.environ, LD_PRELOAD=""))
        self.assertIn(built.returncode, (0, 1), built.stderr)  # 1: warnings only
        return folder

    def test_text_is_converted_in_the_environments_locale(self):
        os.environ["LOCPATH"] = self.build_locale("ISO-8859-1", "fr_FR.ISO-8859-1")
        for variables in ({"LC_ALL": "fr_FR.ISO-8859-1"}, {"LC_CTYPE": "fr_FR.ISO-8859-1", "LANG": "C.UTF-8"},
                          {"LANG": "fr_FR.ISO-8859-1"}):
            for options in ({}, {"password": "\u00e9"}):
                with self.subTest(variables=variables, options=options):
                    for name in ("LC_ALL", "LC_CTYPE", "LANG"):
                        os.environ.pop(name, None)
                    os.environ.update(variables)
                    self.answer(2, b"caf\xe9\n")
                    self.assertEqual(cvclientcfg.configure(";A=\u00e9t\u00e9", **options).messages,
                                     ["caf\u00e9"])
                    self.assertEqual(self.declaration(),
                                     b";A=\xe9t\xe9" + (b";CVUSER_PWD=\xe9" if options else b""))

    def test_the_encoding_follows_locpath_after_a_first_call(self):
        # One locale name, built in two folders with two encodings: only
        # LOCPATH tells them apart, so an encoding kept without it would
        # stay that of the first folder.
        folders = {charmap: self.build_locale(charmap) for charmap in ("ISO-8859-1", "UTF-8")}
        os.environ["LC_ALL"] = "fr_FR"
        for charmap, expected in (("ISO-8859-1", b";A=\xe9"), ("UTF-8", b";A=\xc3\xa9"), ("ISO-8859-1", b";A=\xe9")):
            with self.subTest(charmap=charmap):
                os.environ["LOCPATH"] = folders[charmap]
                self.answer()
                cvclientcfg.configure(";A=\u00e9")
                self.assertEqual(self.declaration(), expected)


class InProcess(InProcessStandIn):
    """What the package asks the library in its own process."""

    def test_discovered_uids_results_and_exceptions(self):
        cases = [(0, b"FSSTANDARD", ["FSSTANDARD"]), (0, b"A\nB\n", ["A", "B"]), (0, b"", []),
                 (0, None, []), (errno.EILSEQ, b"FSSTANDARD", cvclientcfg.InvalidEncodingError),
                 (errno.EILSEQ, None, cvclientcfg.InvalidEncodingError),
                 (5, b"", cvclientcfg.LibraryError), (0, b"\xfe", cvclientcfg.InvalidEncodingError)]
        for status, text, expected in cases:
            with self.subTest(status=status, text=text):
                self.answer(status, text)
                if isinstance(expected, list):
                    self.assertEqual(cvclientcfg.discovered_uids(), expected)
                else:
                    with self.assertRaises(expected):
                        cvclientcfg.discovered_uids()
                self.assertEqual(self.stand_in.standInOutstanding(), 0)

    def test_the_encoding_is_the_one_the_library_converts_in_now(self):
        # A locale that is not installed: the library converts in the
        # thread's current locale, which the host may change between calls
        # while the environment stays the same.
        os.environ["LC_ALL"] = "xx_NO.UTF-8"
        saved = locale.setlocale(locale.LC_CTYPE)
        self.addCleanup(locale.setlocale, locale.LC_CTYPE, saved)
        for current, expected in (("C", cvclientcfg.InvalidEncodingError), ("C.UTF-8", ["caf\u00e9"]),
                                  ("C", cvclientcfg.InvalidEncodingError)):
            with self.subTest(current=current):
                locale.setlocale(locale.LC_CTYPE, current)
                self.answer(0, "caf\u00e9".encode())
                if isinstance(expected, list):
                    self.assertEqual(cvclientcfg.discovered_uids(), expected)
                else:
                    with self.assertRaises(expected):
                        cvclientcfg.discovered_uids()


FAKE_TOOL = r'''#!/usr/bin/python3
"""Records how it was called, then answers as the fake's environment says."""
import json, os, signal, sys, time
arguments = sys.argv[1:]
call = {"arguments": arguments, "stdin": sys.stdin.buffer.read().decode("latin-1"), "pid": os.getpid()}
if "--password-file" in arguments:
    with open(arguments[arguments.index("--password-file") + 1], "rb") as file:
        call["password"] = file.read().decode("latin-1")
with open(os.environ["FAKE_RECORD"] + ".part", "w") as record:
    json.dump(call, record)
os.rename(os.environ["FAKE_RECORD"] + ".part", os.environ["FAKE_RECORD"])
sys.stdout.write(os.environ["FAKE_ANSWER"])
sys.stdout.flush()
if os.environ["FAKE_EXIT"] == "sleep":
    time.sleep(120)
if os.environ["FAKE_EXIT"].startswith("-"):
    os.kill(os.getpid(), -int(os.environ["FAKE_EXIT"]))
sys.exit(int(os.environ["FAKE_EXIT"]))
'''


class FakeToolCase(EnvironmentCase):
    """A fake tool that records its arguments, standard input and password."""

    COMMANDS = ((cvclientcfg.configure, "configure"), (cvclientcfg.check, "check"))

    def setUp(self):
        super().setUp()
        self.record_path = self.path("record")
        fake = self.path("cvclientcfg")
        with open(fake, "w") as file:
            file.write(FAKE_TOOL)
        os.chmod(fake, stat.S_IRWXU)
        os.environ["CVCLIENTCFG_TOOL"] = fake
        self.addCleanup(lambda: [os.environ.pop(name, None) for name in ("FAKE_RECORD", "FAKE_ANSWER", "FAKE_EXIT")])

    def fake(self, exit_status=0, status=0, messages=(), error=None, answer=None, warnings=()):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        os.environ["FAKE_RECORD"] = self.record_path
        os.environ["FAKE_EXIT"] = str(exit_status)
        os.environ["FAKE_ANSWER"] = answer if answer is not None else json.dumps(
            {"command": "check", "status": status, "status_name": "x", "messages": list(messages),
             "uids": [], "warnings": list(warnings), "error": error})

    def call(self):
        if not os.path.exists(self.record_path):
            return None
        with open(self.record_path) as record:
            return json.load(record)


class ThroughTheTool(FakeToolCase):
    def test_declaration_on_standard_input_and_password_through_its_own_pipe(self):
        # (declaration, options, standard input, password read)
        cases = [(";A=1", {}, ";A=1\n", None),
                 (";A=1\r", {"force": True}, ";A=1\r", None),
                 ({"A": "1", "B": "x;y"}, {"password": SECRET}, "|A=1|B=x;y\n", SECRET + "\n"),
                 ({"A": "caf\u00e9"}, {"force": True}, ";A=caf\u00e9\n", None),
                 ({}, {}, ";\n", None),
                 ({"A": "two\nlines"}, {}, ";A=two\nlines\n", None),
                 ({"A": "ends\r"}, {}, ";A=ends\r", None),
                 (";A=1", {"password": "ends\r"}, ";A=1\n", "ends\r"),
                 (";A=1", {"password": "\n"}, ";A=1\n", "\n\n"),
                 (";A=1", {"password": "x" * 65536}, ";A=1\n", "x" * 65536 + "\n"),
                 (";A=1", {"password": "\u00e9" * 32768}, ";A=1\n", "\u00e9" * 32768 + "\n")]
        for declaration, options, stdin, password in cases:
            for run, command in self.COMMANDS:
                with self.subTest(declaration=declaration, options=_shown(options), command=command):
                    self.fake(status=2, messages=["WARN:CLIENTCFG:CVUSER_PWD_MISSING"])
                    self.assertEqual(run(declaration, **options),
                                     Result(2, "account_incomplete", ["WARN:CLIENTCFG:CVUSER_PWD_MISSING"]))
                    call = self.call()
                    expected = ["--json", command, "--file", "-"] + (["--force"] if options.get("force") else [])
                    if password is not None:
                        self.assertEqual(call["arguments"][:-1], expected + ["--password-file"])
                        self.assertRegex(call["arguments"][-1], r"^/dev/fd/([3-9]|[1-9][0-9]+)$")
                    else:
                        self.assertEqual(call["arguments"], expected)
                    self.assertEqual(call["stdin"], stdin.encode().decode("latin-1"))
                    self.assertEqual(call.get("password"),
                                     None if password is None else password.encode().decode("latin-1"))

    def test_warnings_of_every_kind_are_kept_in_order(self):
        listed = [{"position": 3, "key": "TYPO", "kind": "unknown_key"},
                  {"position": 1, "key": "", "shown": "", "kind": "mistyped_password"}]
        for run, command in self.COMMANDS:
            with self.subTest(command=command):
                self.fake(status=0, warnings=listed)
                self.assertEqual(run(";A=1").warnings,
                                 [RecordWarning(3, "TYPO", "unknown_key"), RecordWarning(1, "", "mistyped_password")])

    def test_parts_of_another_shape_are_left_out(self):
        for messages, warnings in (("WARN:X", []), (["WARN:X"], "unknown_key"), ({"a": 1}, [["TYPO"]])):
            with self.subTest(messages=messages, warnings=warnings):
                self.fake(answer=json.dumps({"status": 2, "messages": messages, "warnings": warnings}), exit_status=1)
                result = cvclientcfg.check(";A=1")
                self.assertEqual(result.messages, messages if isinstance(messages, list) else [])
                self.assertEqual(result.warnings, [])

    def test_failures_of_the_tool_raise(self):
        # (the fake's answer, the exception, its exit_status, words of its message)
        cases = [({"exit_status": 3, "status": None, "error": "no separator is free"},
                  cvclientcfg.InvalidArgumentError, None, "no separator is free"),
                 ({"exit_status": 2, "status": None, "error": "unknown option '--force'"},
                  cvclientcfg.ToolError, 2, "unknown option '--force'"),
                 ({"exit_status": 4, "status": None, "error": "stdout"}, cvclientcfg.ToolError, 4, "exit status 4"),
                 ({"exit_status": 5, "status": 0, "error": "--strict"}, cvclientcfg.ToolError, 5, "exit status 5"),
                 ({"exit_status": 6, "status": None, "error": "out of memory"}, cvclientcfg.ToolError, 6,
                  "ran out of memory"),
                 ({"exit_status": 6, "answer": "{\n  \"command\": \"configure\",\n"}, cvclientcfg.ToolError, 6,
                  "ran out of memory"),
                 ({"exit_status": -signal.SIGKILL, "answer": ""}, cvclientcfg.ToolError, -signal.SIGKILL,
                  "ended by signal %d" % signal.SIGKILL),
                 ({"exit_status": 1, "status": errno.EILSEQ, "error": "not valid text in the locale"},
                  cvclientcfg.InvalidEncodingError, None, "not valid text"),
                 ({"exit_status": 1, "status": errno.EINVAL}, cvclientcfg.InvalidArgumentError, None, "EINVAL"),
                 ({"exit_status": 1, "answer": "not json"}, cvclientcfg.ToolError, 1, "no JSON answer"),
                 ({"exit_status": 0, "answer": "[]"}, cvclientcfg.ToolError, 0, "no JSON answer"),
                 ({"exit_status": 0, "status": True}, cvclientcfg.ToolError, 0, "exit status 0"),
                 ({"exit_status": 0, "status": None}, cvclientcfg.ToolError, 0, "exit status 0")]
        for fake, expected, exit_status, words in cases:
            for run, command in self.COMMANDS:
                with self.subTest(fake=fake, command=command):
                    self.fake(**fake)
                    with self.assertRaises(expected) as raised:
                        run(";A=1", password=SECRET)
                    self.assertIn(words, str(raised.exception))
                    self.assertNotIn(SECRET, str(raised.exception))
                    if exit_status is not None:
                        self.assertEqual(raised.exception.exit_status, exit_status)

    def test_what_cannot_be_taken_is_refused_before_the_tool_runs(self):
        cases = [(";A=1", {"password": ""}, cvclientcfg.InvalidArgumentError),
                 (";A=1", {"password": "x" * 65537}, cvclientcfg.InvalidArgumentError),
                 (";A=1", {"password": "\u00e9" * 32768 + "x"}, cvclientcfg.InvalidArgumentError),
                 (";A=1", {"password": "\0"}, cvclientcfg.InvalidArgumentError),
                 (None, {"force": True}, cvclientcfg.InvalidArgumentError),
                 ({"A=": "1"}, {}, cvclientcfg.InvalidArgumentError),
                 (";A=1", {"password": b"pw"}, TypeError)]
        for declaration, options, expected in cases:
            for run, command in self.COMMANDS:
                with self.subTest(declaration=declaration, options=_shown(options), command=command):
                    self.fake()
                    with self.assertRaises(expected):
                        run(declaration, **options)
                    self.assertIsNone(self.call())

    def test_an_interrupted_call_leaves_no_tool_running(self):
        self.fake(exit_status="sleep")
        host = subprocess.Popen([sys.executable, "-c", "import cvclientcfg\ncvclientcfg.configure(';A=1', password='pw')"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: host.poll() is None and os.killpg(host.pid, signal.SIGKILL))
        deadline = time.monotonic() + HOST_SECONDS
        while self.call() is None and host.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        tool = self.call()["pid"]
        self.addCleanup(lambda: _kill_if_running(tool))
        host.send_signal(signal.SIGINT)
        _, errors = host.communicate(timeout=HOST_SECONDS)
        self.assertEqual(host.returncode, -signal.SIGINT)
        self.assertIn(b"KeyboardInterrupt", errors)
        with self.assertRaises(ProcessLookupError):
            os.kill(tool, 0)  # killed and reaped by the host before it ended


def _shown(options):
    """Options for a subtest's name, a long password by its length."""
    return {name: ("<%d characters>" % len(value) if isinstance(value, str) and len(value) > 40 else value)
            for name, value in options.items()}


def _kill_if_running(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class StartingTheTool(FakeToolCase):
    def tool_file(self, content, mode=stat.S_IRWXU, name="tool"):
        path = self.path(name)
        with open(path, "wb") as file:
            file.write(content)
        os.chmod(path, mode)
        return path

    def open_descriptors(self):
        return sorted(os.listdir("/proc/self/fd"))

    def test_a_missing_tool_names_the_variable_and_path(self):
        for value in (self.path("no-such-tool"), self.folder, self.tool_file(b"#!/bin/sh\n", stat.S_IRUSR), None):
            with self.subTest(value=value):
                if value is None:
                    os.environ.pop("CVCLIENTCFG_TOOL")
                    os.environ["PATH"] = self.path("no-such-folder")
                else:
                    os.environ["CVCLIENTCFG_TOOL"] = value
                with self.assertRaises(cvclientcfg.ToolNotFoundError) as raised:
                    cvclientcfg.check(";A=1")
                self.assertIn("CVCLIENTCFG_TOOL", str(raised.exception))
                self.assertIn("PATH", str(raised.exception))

    def test_a_tool_that_cannot_be_started_is_tool_not_found(self):
        # (the tool file, words of the message)
        cases = [(b"#!/no/such/interpreter\n", "the interpreter or loader it names is missing"),
                 (b"#!" + os.path.abspath(self.folder).encode() + b"\n", os.strerror(errno.EACCES)),
                 (b"#!" + self.tool_file(b"#!/bin/sh\n", stat.S_IRUSR | stat.S_IWUSR, "interpreter").encode() + b"\n",
                  os.strerror(errno.EACCES)),
                 (b"\x7fELF\x02\x01\x01garbage", os.strerror(errno.ENOEXEC)),
                 (b"not a script\n", os.strerror(errno.ENOEXEC))]
        for content, words in cases:
            for run, command in self.COMMANDS:
                for options in ({}, {"password": SECRET}):
                    with self.subTest(content=content, command=command, options=list(options)):
                        os.environ["CVCLIENTCFG_TOOL"] = self.tool_file(content)
                        before = self.open_descriptors()
                        with self.assertRaises(cvclientcfg.ToolNotFoundError) as raised:
                            run(";A=1", **options)
                        self.assertIsInstance(raised.exception, cvclientcfg.CvclientcfgError)
                        self.assertIn(os.environ["CVCLIENTCFG_TOOL"], str(raised.exception))
                        self.assertIn(words, str(raised.exception))
                        self.assertEqual(self.open_descriptors(), before, "the password pipe is closed")


HOST = r'''
import json, sys, cvclientcfg
results = []
for run in (cvclientcfg.check, cvclientcfg.configure):
    for password in (sys.argv[2], None):
        try:
            result = run(";CVUSER_DOMAIN=D;CVUSER_NAME=op", password=password)
            results.append([result.status, result.messages])
        except Exception as error:
            results.append([type(error).__name__, str(error)])
# Opened last: a file opened earlier would take the closed descriptor.
with open(sys.argv[1], "w") as output:
    json.dump(results, output)
'''

MEMORY_HOST = r'''
import json, resource, sys, cvclientcfg
limit = int(sys.argv[2]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
filler = "x" * (int(sys.argv[3]) * 1024 * 1024)
declaration = {"string": lambda: ";CVUSER_NAME=op;NOTE=" + filler,
               "mapping": lambda: {"CVUSER_NAME": "op", "NOTE": filler},
               "lines": lambda: {"CVUSER_NAME": "op", "NOTE": filler + "\n"}}[sys.argv[5]]()
del filler
try:
    outcome = ["returned", cvclientcfg.configure(declaration, password=sys.argv[4]).status]
except cvclientcfg.ToolError as error:
    outcome = ["ToolError", error.exit_status, str(error)]
del declaration
with open(sys.argv[1], "w") as output:
    json.dump(outcome, output)
'''


class Hosts(ToolWithStandIn):
    """Python hosts in processes of their own, as daemons and cron jobs run."""

    def run_host(self, code, arguments, closing=""):
        result = self.path("host-result")
        if os.path.exists(result):
            os.remove(result)
        host = subprocess.Popen(["/bin/sh", "-c", 'exec "$0" "$@" ' + closing, sys.executable, "-c", code, result]
                                + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, errors = host.communicate(timeout=HOST_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(host.pid, signal.SIGKILL)
            host.communicate()
            self.fail("the host hangs")
        finally:
            if host.poll() is None:
                os.killpg(host.pid, signal.SIGKILL)
        self.assertEqual(host.returncode, 0, errors.decode(errors="replace")[-2000:])
        with open(result) as output:
            return json.load(output)

    def test_check_and_configure_work_with_each_standard_descriptor_closed(self):
        for descriptor in (0, 1, 2):
            with self.subTest(closed=descriptor):
                self.answer()
                results = self.run_host(HOST, [SECRET], "%d>&-" % descriptor)
                self.assertEqual(results, [[0, []]] * 4)
                # configure with the password, then without
                self.assertEqual(self.declaration(), b",CVUSER_DOMAIN=D,CVUSER_NAME=op,CVUSER_PWD=" + SECRET.encode()
                                 + b";CVUSER_DOMAIN=D;CVUSER_NAME=op")

    def test_a_host_out_of_memory_gets_an_exception_not_an_abort(self):
        sanitizers = set(filter(None, os.environ.get("CVCLIENTCFG_TEST_SANITIZERS", "").split(",")))
        shadowed = sorted(sanitizers & {"address", "hwaddress", "leak", "memory", "thread"})
        if shadowed:
            self.skipTest("a tool built with the %s sanitizer reserves more address space than a memory limit "
                          "leaves" % ", ".join(shadowed))
        os.environ.pop("LD_PRELOAD")
        # Enough for the host's copies of the declaration, too little for
        # the library's wide copy of it.
        for form in ("string", "mapping", "lines"):
            with self.subTest(form=form):
                outcome = self.run_host(MEMORY_HOST, ["600000", "100", SECRET, form])
                self.assertEqual(outcome[:2], ["ToolError", 6], outcome)
                self.assertIn("ran out of memory", outcome[2])
                self.assertNotIn(SECRET, outcome[2])


class Loading(unittest.TestCase):
    """In a fresh interpreter each: the loader's search path is fixed at its start."""

    def discover(self, environment):
        env = {name: value for name, value in os.environ.items()
               if name not in ("CVCLIENTCFG_LIBRARY", "LD_LIBRARY_PATH")}
        env.update(environment)
        return subprocess.run([sys.executable, "-c", "import cvclientcfg\n"
                               "try:\n    print(cvclientcfg.discovered_uids())\n"
                               "except cvclientcfg.LibraryNotFoundError as error:\n    print('missing:', error)"],
                              capture_output=True, text=True, env=env, timeout=60)

    def test_by_variable_else_by_soname_else_one_clear_error(self):
        folder = os.path.dirname(os.path.realpath(LIBRARY))
        found = self.discover({"CVCLIENTCFG_LIBRARY": LIBRARY})
        self.assertEqual(found.stdout, "['FSSTANDARD']\n", found.stderr)
        found = self.discover({"LD_LIBRARY_PATH": folder})
        self.assertEqual(found.stdout, "['FSSTANDARD']\n", found.stderr)
        missing = self.discover({"CVCLIENTCFG_LIBRARY": os.path.join(folder, "no-such-library.so")})
        self.assertTrue(missing.stdout.startswith("missing:"), missing.stdout + missing.stderr)
        for words in ("CVCLIENTCFG_LIBRARY", "libcvclientcfg.so.1", "no-such-library.so"):
            self.assertIn(words, missing.stdout)


if __name__ == "__main__":
    LIBRARY, STAND_IN, TOOL = (os.path.abspath(path) for path in sys.argv[1:4])
    VERSION = sys.argv[4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
