#!/usr/bin/env python3
"""The cvclientcfg Python package as a Python host uses it.
Run: test_package.py LIBRARY STAND_IN TOOL VERSION [unittest args].

LIBRARY is the built library, STAND_IN the stand-in for its C functions
(tests/support/library_stand_in.c), TOOL the built command-line tool, VERSION
the CMake project's version. The package is imported from the interpreter's
path: the source tree (PYTHONPATH) under CTest, the installed package in the
installation stage.
"""
import ctypes
import errno
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import cvclientcfg
from cvclientcfg import RecordWarning, Result
from cvclientcfg._result import status_name

LIBRARY = STAND_IN = TOOL = VERSION = None
SECRET = "s3cr3t;Pa55|w=rd"
LOCALE_VARIABLES = ("LC_ALL", "LC_CTYPE", "LANG", "LOCPATH", "CVCLIENTCFG_LIBRARY", "CVCLIENTCFG_TOOL",
                    "STANDIN_REAL_LIBRARY")


class EnvironmentCase(unittest.TestCase):
    """Each test sets the variables it needs; they are restored afterwards."""

    def setUp(self):
        saved = {name: os.environ.get(name) for name in LOCALE_VARIABLES + ("PATH",)}

        def restore():
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        self.addCleanup(restore)
        for name in LOCALE_VARIABLES:
            os.environ.pop(name, None)
        os.environ["LC_ALL"] = "C.UTF-8"
        os.environ["CVCLIENTCFG_LIBRARY"] = LIBRARY
        os.environ["CVCLIENTCFG_TOOL"] = TOOL


class StandInCase(EnvironmentCase):
    def setUp(self):
        super().setUp()
        os.environ["CVCLIENTCFG_LIBRARY"] = STAND_IN
        # The functions the stand-in does not replace (joining records) are the real library's.
        os.environ["STANDIN_REAL_LIBRARY"] = LIBRARY
        self.stand_in = ctypes.CDLL(STAND_IN)  # the handle the package gets too
        self.stand_in.standInAnswer.argtypes = [ctypes.c_ulong, ctypes.c_char_p]
        self.stand_in.standInDeclaration.restype = ctypes.c_char_p
        self.addCleanup(lambda: self.assertEqual(self.stand_in.standInOutstanding(), 0,
                                                 "every text handed out is released"))

    def answer(self, status=0, text=b""):
        self.stand_in.standInAnswer(status, text)

    def declaration(self):
        return self.stand_in.standInDeclaration()


class WithTheLibrary(EnvironmentCase):
    DECLARATIONS = ["", ";", ";FILESYSTEM=STANDARD", ";FORCE_CONFIGURE=YES", ";NOTE=a=b;;",
                    "|FILESYSTEM=STANDARD|CVUSER_DOMAIN=CORP|CVUSER_NAME=op", "\u00e9FILESYSTEM=STANDARD",
                    {"FILESYSTEM": "STANDARD", "CVUSER_NAME": "op\u00e9;|"}, {}]

    def test_discovered_uids(self):
        self.assertEqual(cvclientcfg.discovered_uids(), ["FSSTANDARD"])

    def test_every_declaration_configures_and_checks_with_status_0(self):
        for declaration in self.DECLARATIONS:
            for options in ({}, {"force": True}, {"password": SECRET}):
                for run in (cvclientcfg.configure, cvclientcfg.check):
                    with self.subTest(declaration=declaration, options=options, run=run.__name__):
                        result = run(declaration, **options)
                        # The warnings are the tool's to decide (an empty
                        # declaration is one); configure has none to give.
                        self.assertEqual((result.status, result.name, result.messages), (0, "ok", []))
                        self.assertTrue(result.ok)
                        if run is cvclientcfg.configure:
                            self.assertEqual(result.warnings, [])

    def test_check_returns_the_tools_record_warnings(self):
        cases = [(";FILESYSTEM=STANDARD;TYPO=1", [RecordWarning(2, "TYPO", "unknown_key")]),
                 ({"CVUSER_NAME": "a", "FILESYSTEM": "STANDARD"}, []),
                 (";CVUSER_NAME=a;CVUSER_NAME=b", [RecordWarning(1, "CVUSER_NAME", "overridden")]),
                 (";FILESYSTEM=STANDARD", [])]
        for declaration, expected in cases:
            with self.subTest(declaration=declaration):
                result = cvclientcfg.check(declaration)
                self.assertEqual(result.warnings, expected)
                self.assertEqual(result.status, 0)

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
        cases = [("C.UTF-8", ";A=\udcff"), ("C", ";A=\u00e9"), ("C", {"A": "\u20ac"})]
        for locale_name, declaration in cases:
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(locale=locale_name, declaration=declaration, run=run.__name__):
                    os.environ["LC_ALL"] = locale_name
                    with self.assertRaises(cvclientcfg.InvalidEncodingError) as raised:
                        run(declaration)
                    self.assertEqual(raised.exception.errno, errno.EILSEQ)
                    self.assertIsInstance(raised.exception, ValueError)

    def test_arguments_that_cannot_be_passed_raise_invalid_argument(self):
        # (declaration, options, what the message names)
        cases = [(None, {}, "declaration"), (";A=1\0;B=2", {}, "declaration"),
                 (";A=1", {"password": "a\0b"}, "password"), ({"A=B": "1"}, {}, "key")]
        for declaration, options, named in cases:
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(declaration=declaration, options=options, run=run.__name__):
                    with self.assertRaises(cvclientcfg.InvalidArgumentError) as raised:
                        run(declaration, **options)
                    self.assertEqual(raised.exception.errno, errno.EINVAL)
                    self.assertIn(named, str(raised.exception))

    def test_a_declaration_of_another_type_is_a_type_error(self):
        for declaration in (b";A=1", [("A", "1")], {"A": 1}):
            with self.subTest(declaration=declaration), self.assertRaises(TypeError):
                cvclientcfg.configure(declaration)


class StatusNames(unittest.TestCase):
    """The package's one table of status names agrees with the header's enum
    (each name is its constant's, lower case) and with the tool's JSON."""

    HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "common", "include",
                          "cvclientcfg.h")

    def header_statuses(self):
        with open(self.HEADER, encoding="utf-8") as header:
            enum = re.search(r"enum cvclientcfg_status \{(.*?)\};", header.read(), re.DOTALL).group(1)
        return {int(value): name.lower() for name, value in re.findall(r"CVCLIENTCFG_STATUS_(\w+) = (\d+)", enum)}

    def test_every_status_of_the_header_has_its_name(self):
        statuses = self.header_statuses()
        self.assertGreaterEqual(len(statuses), 4)
        for status, name in statuses.items():
            with self.subTest(status=status):
                self.assertEqual(status_name(status), name)

    def test_the_tool_names_each_status_as_the_package_does(self):
        for status in list(self.header_statuses()) + [errno.EINVAL, errno.EILSEQ, 7, 256]:
            with self.subTest(status=status):
                result = subprocess.run([TOOL, "--json", "configure", ";A=1"], capture_output=True,
                                        env=dict(os.environ, LC_ALL="C.UTF-8", LD_PRELOAD=STAND_IN,
                                                 STANDIN_STATUS=str(status), STANDIN_REAL_LIBRARY=LIBRARY))
                answer = json.loads(result.stdout)
                self.assertEqual((answer["status"], answer["status_name"]), (status, status_name(status)))


class Buffers(StandInCase):
    """Whatever the library answers, every text it handed out goes back."""

    def test_configure_results_and_exceptions(self):
        warning = b"WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\nWARN:CLIENTCFG:CVUSER_PWD_MISSING\n"
        cases = [
            (0, b"", Result(0, "ok", [])),
            (0, None, Result(0, "ok", [])),  # nothing handed out
            (2, warning, Result(2, "account_incomplete",
                                ["WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING", "WARN:CLIENTCFG:CVUSER_PWD_MISSING"])),
            (1, b"one\n\ntwo", Result(1, "agent_failed", ["one", "", "two"])),
            (1321, b"", Result(1321, "missing_group", [])),
            (7, b"x\r\ny\r", Result(7, "other", ["x", "y\r"])),
            (2**64 - 1, b"", Result(2**64 - 1, "other", [])),
            (errno.EILSEQ, b"", cvclientcfg.InvalidEncodingError),
            (errno.EINVAL, b"", cvclientcfg.InvalidArgumentError),
            (0, b"caf\xff\n", cvclientcfg.InvalidEncodingError),  # no UTF-8
        ]
        for status, text, expected in cases:
            with self.subTest(status=status, text=text):
                self.answer(status, text)
                if isinstance(expected, Result):
                    self.assertEqual(cvclientcfg.configure(";A=1"), expected)
                else:
                    with self.assertRaises(expected):
                        cvclientcfg.configure(";A=1")
                self.assertEqual(self.stand_in.standInOutstanding(), 0)

    def test_discovered_uids_results_and_exceptions(self):
        cases = [(0, b"FSSTANDARD", ["FSSTANDARD"]), (0, b"A\nB\n", ["A", "B"]), (0, b"", []),
                 (errno.EILSEQ, b"FSSTANDARD", cvclientcfg.InvalidEncodingError),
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


class DeclarationStrings(StandInCase):
    """The exact declaration that reaches the library."""

    def test_records_are_added_last_and_joined_with_a_separator_in_none(self):
        cases = [
            (";A=1", {}, b";A=1"),
            (";A=1", {"force": True}, b";A=1;FORCE_CONFIGURE=YES"),
            (";A=1", {"password": "pw"}, b";A=1;CVUSER_PWD=pw"),
            (";A=1", {"force": True, "password": "pw"}, b";A=1;FORCE_CONFIGURE=YES;CVUSER_PWD=pw"),
            # the separator in the password: every record joined anew
            (";A=1;B=x|y", {"password": "p;w"}, b",A=1,B=x|y,CVUSER_PWD=p;w"),
            ("", {"force": True}, b";FORCE_CONFIGURE=YES"),
            (";", {"password": ""}, b";;CVUSER_PWD="),
            # "=" as the separator: keys and values take turns
            ("=A=1=B=2", {"force": True}, b";A=1;B=2;FORCE_CONFIGURE=YES"),
            # "E" occurs in the force record; the record without "=" has no effect
            ("EA=1EJUNKEB=2", {"force": True}, b";A=1;B=2;FORCE_CONFIGURE=YES"),
            ({"A": "1", "B": "x;y", "": ""}, {}, b"|A=1|B=x;y|="),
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
        for locale, expected in (("C.UTF-8", b"\xc2\x80"), ("C", None)):
            taken = every_character.encode()
            for declaration, options, records in [({"A": every_character}, {}, [b"A=" + taken]),
                                                  (";A=1", {"password": every_character},
                                                   [b"A=1", b"CVUSER_PWD=" + taken])]:
                with self.subTest(locale=locale, options=options):
                    os.environ["LC_ALL"] = locale
                    self.answer()
                    if expected is None:
                        with self.assertRaises(cvclientcfg.InvalidArgumentError):
                            cvclientcfg.configure(declaration, **options)
                        self.assertIsNone(self.declaration())
                        continue
                    self.assertTrue(cvclientcfg.configure(declaration, **options).ok)
                    received = self.declaration()
                    self.assertEqual(received.split(expected), [b""] + records)

    def test_records_the_encoding_cannot_carry_or_holding_nul_are_refused(self):
        self.answer()
        os.environ["LC_ALL"] = "C"
        with self.assertRaises(cvclientcfg.InvalidEncodingError):
            cvclientcfg.configure({"A": "caf\u00e9"})
        os.environ["LC_ALL"] = "C.UTF-8"
        with self.assertRaises(cvclientcfg.InvalidArgumentError):
            cvclientcfg.configure({"A": "x\0y"})
        self.assertIsNone(self.declaration())

    def test_text_is_converted_in_the_environments_locale(self):
        if shutil.which("localedef") is None:
            self.skipTest("localedef is not installed")
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        built = subprocess.run(["localedef", "-i", "fr_FR", "-f", "ISO-8859-1", os.path.join(folder, "fr_FR.ISO-8859-1")],
                               capture_output=True)
        self.assertIn(built.returncode, (0, 1), built.stderr)  # 1: warnings only
        os.environ["LOCPATH"] = folder
        for variables in ({"LC_ALL": "fr_FR.ISO-8859-1"}, {"LC_CTYPE": "fr_FR.ISO-8859-1", "LANG": "C.UTF-8"},
                          {"LANG": "fr_FR.ISO-8859-1"}):
            with self.subTest(variables=variables):
                for name in ("LC_ALL", "LC_CTYPE", "LANG"):
                    os.environ.pop(name, None)
                os.environ.update(variables)
                self.answer(2, b"caf\xe9\n")
                self.assertEqual(cvclientcfg.configure(";A=\u00e9t\u00e9").messages, ["caf\u00e9"])
                self.assertEqual(self.declaration(), b";A=\xe9t\xe9")

    def test_the_encoding_follows_locpath_after_a_first_call(self):
        # One locale name, built in two folders with two encodings: only
        # LOCPATH tells them apart, so an encoding kept without it would
        # stay that of the first folder.
        if shutil.which("localedef") is None:
            self.skipTest("localedef is not installed")
        folders = {}
        for charmap in ("ISO-8859-1", "UTF-8"):
            folders[charmap] = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, folders[charmap])
            built = subprocess.run(["localedef", "-i", "fr_FR", "-f", charmap,
                                    os.path.join(folders[charmap], "fr_FR")], capture_output=True)
            self.assertIn(built.returncode, (0, 1), built.stderr)  # 1: warnings only
        os.environ["LC_ALL"] = "fr_FR"
        for charmap, expected in (("ISO-8859-1", b";A=\xe9"), ("UTF-8", b";A=\xc3\xa9"), ("ISO-8859-1", b";A=\xe9")):
            with self.subTest(charmap=charmap):
                os.environ["LOCPATH"] = folders[charmap]
                self.answer()
                cvclientcfg.configure(";A=\u00e9")
                self.assertEqual(self.declaration(), expected)


FAKE_TOOL = r'''#!/usr/bin/python3
"""Records how it was called, then answers as the fake's environment says."""
import json, os, sys
arguments = sys.argv[1:]
call = {"arguments": arguments, "stdin": sys.stdin.buffer.read().decode("latin-1")}
if "--password-file" in arguments:
    with open(arguments[arguments.index("--password-file") + 1], "rb") as file:
        call["password"] = file.read().decode("latin-1")
with open(os.environ["FAKE_RECORD"], "w") as record:
    json.dump(call, record)
sys.stdout.write(os.environ["FAKE_ANSWER"])
sys.exit(int(os.environ["FAKE_EXIT"]))
'''


class CheckThroughTheTool(EnvironmentCase):
    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.record_path = os.path.join(folder, "record")
        fake = os.path.join(folder, "cvclientcfg")
        with open(fake, "w") as file:
            file.write(FAKE_TOOL)
        os.chmod(fake, stat.S_IRWXU)
        os.environ["CVCLIENTCFG_TOOL"] = fake
        self.addCleanup(lambda: [os.environ.pop(name, None) for name in ("FAKE_RECORD", "FAKE_ANSWER", "FAKE_EXIT")])

    def fake(self, exit_status=0, status=0, messages=(), error=None, answer=None, warnings=()):
        os.environ["FAKE_RECORD"] = self.record_path
        os.environ["FAKE_EXIT"] = str(exit_status)
        os.environ["FAKE_ANSWER"] = answer if answer is not None else json.dumps(
            {"command": "check", "status": status, "status_name": "x", "messages": list(messages),
             "uids": [], "warnings": list(warnings), "error": error})

    def call(self):
        with open(self.record_path) as record:
            return json.load(record)

    def test_declaration_on_standard_input_and_password_through_its_own_pipe(self):
        cases = [(";A=1", {}, ";A=1\n", None),
                 (";A=1\r", {"force": True}, ";A=1\r;FORCE_CONFIGURE=YES\n", None),
                 ({"A": "1"}, {"password": SECRET}, ";A=1\n", SECRET + "\n"),
                 (";A=1", {"password": "ends\r"}, ";A=1\n", "ends\r"),
                 (";A=1", {"password": "x" * 300000}, ";A=1\n", "x" * 300000 + "\n")]
        for declaration, options, stdin, password in cases:
            with self.subTest(declaration=declaration, options=list(options)):
                self.fake(status=2, messages=["WARN:CLIENTCFG:CVUSER_PWD_MISSING"])
                self.assertEqual(cvclientcfg.check(declaration, **options),
                                 Result(2, "account_incomplete", ["WARN:CLIENTCFG:CVUSER_PWD_MISSING"]))
                call = self.call()
                self.assertEqual(call["arguments"][:4], ["--json", "check", "--file", "-"])
                self.assertEqual(call["stdin"], stdin)
                self.assertEqual(call.get("password"), password)
                self.assertNotIn("configure", call["arguments"])
                if password is not None:
                    self.assertNotIn(password.rstrip("\n"), " ".join(call["arguments"]))

    def test_warnings_of_every_kind_are_kept_in_order(self):
        listed = [{"position": 3, "key": "TYPO", "kind": "unknown_key"},
                  {"position": 1, "key": "", "kind": "a_kind_of_a_later_tool"}]
        self.fake(status=0, warnings=listed)
        self.assertEqual(cvclientcfg.check(";A=1").warnings,
                         [RecordWarning(3, "TYPO", "unknown_key"), RecordWarning(1, "", "a_kind_of_a_later_tool")])

    def test_failures_of_the_tool_raise(self):
        cases = [({"exit_status": 3, "status": None, "error": "no separator is free"}, cvclientcfg.InvalidArgumentError),
                 ({"exit_status": 2, "status": None, "error": "usage"}, cvclientcfg.ToolError),
                 ({"exit_status": 4, "status": None, "error": "stdout"}, cvclientcfg.ToolError),
                 ({"exit_status": 1, "status": errno.EILSEQ}, cvclientcfg.InvalidEncodingError),
                 ({"exit_status": 1, "answer": "not json"}, cvclientcfg.ToolError),
                 ({"exit_status": 0, "answer": "[]"}, cvclientcfg.ToolError)]
        for fake, expected in cases:
            with self.subTest(fake=fake):
                self.fake(**fake)
                with self.assertRaises(expected):
                    cvclientcfg.check(";A=1", password=SECRET)

    def test_a_missing_tool_names_the_variable_and_path(self):
        for value in (os.path.join(tempfile.gettempdir(), "no-such-tool"), None):
            with self.subTest(value=value):
                if value is None:
                    os.environ.pop("CVCLIENTCFG_TOOL")
                    os.environ["PATH"] = os.path.join(tempfile.gettempdir(), "no-such-folder")
                else:
                    os.environ["CVCLIENTCFG_TOOL"] = value
                with self.assertRaises(cvclientcfg.ToolNotFoundError) as raised:
                    cvclientcfg.check(";A=1")
                self.assertIn("CVCLIENTCFG_TOOL", str(raised.exception))
                self.assertIn("PATH", str(raised.exception))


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
