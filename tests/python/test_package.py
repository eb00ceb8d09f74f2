#!/usr/bin/env python3
"""The cvclientcfg Python package as a Python host uses it.
Run: test_package.py LIBRARY STAND_IN TOOL VERSION [unittest args].

LIBRARY is the built library, STAND_IN the stand-in for its C functions
(tests/support/library_stand_in.c), TOOL the built command-line tool, VERSION
the CMake project's version. The package is imported from the interpreter's
path: the source tree (PYTHONPATH) under CTest, the installed package in the
installation stage. CVCLIENTCFG_TEST_SANITIZERS names the sanitizers the
library and tool are built with, if any.

The tests that run the real tool need its --utf-8, which the package always
passes; they are skipped, saying so, with a tool whose --help lacks it.
"""
import ctypes
import ctypes.util
import errno
import fcntl
import json
import locale
import os
import select
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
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

    def build_locale(self, charmap, name="fr_FR"):
        if shutil.which("localedef") is None:
            self.skipTest("localedef is not installed")
        folder = tempfile.mkdtemp(dir=self.folder)
        built = subprocess.run(["localedef", "-i", "fr_FR", "-f", charmap, os.path.join(folder, name)],
                               capture_output=True, env=dict(os.environ, LD_PRELOAD=""))
        self.assertIn(built.returncode, (0, 1), built.stderr)  # 1: warnings only
        return folder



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
                    ";NOTE=two\nlines", {"FILESYSTEM": "STANDARD", "CVUSER_NAME": "op\u00e9;|"},
                    {"NOTE": "a\rb"}, {}]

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

    def test_a_password_at_the_maximum_passes_one_byte_more_is_refused_by_the_tool(self):
        maximum = cvclientcfg.PASSWORD_MAXIMUM_BYTES
        # In UTF-8, as the package gives it: "\u00e9" takes two bytes.
        for run in (cvclientcfg.configure, cvclientcfg.check):
            for password, fits in (("x" * maximum, True), ("\u00e9" * (maximum // 2), True),
                                   ("x" * (maximum + 1), False), ("\u00e9" * (maximum // 2) + "x", False),
                                   ("x" * (maximum - 1) + "\u00e9", False)):
                with self.subTest(run=run.__name__, characters=len(password), fits=fits):
                    if fits:
                        self.assertTrue(run(";CVUSER_NAME=op", password=password).ok)
                        continue
                    with self.assertRaises(cvclientcfg.InvalidArgumentError) as raised:
                        run(";CVUSER_NAME=op", password=password)
                    self.assertIn("password", str(raised.exception))
                    self.assertIn(str(maximum), str(raised.exception))
                    self.assertNotIn("xxx", str(raised.exception))

    def test_a_password_that_is_no_str_is_a_type_error_saying_so(self):
        for password in (b"x", 5, ["x"]):
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(password=password, run=run.__name__):
                    with self.assertRaises(TypeError) as raised:
                        run(";A=1", password=password)
                    self.assertIn("must be a str, not %s" % type(password).__name__, str(raised.exception))

    def test_the_version_is_the_librarys(self):
        self.assertEqual(cvclientcfg.__version__, VERSION)

    def test_text_the_locale_cannot_carry_is_refused_by_the_tool_naming_the_encoding(self):
        # (locale, its codeset, declaration, options, what the line names)
        cases = [("C.UTF-8", "UTF-8", ";A=\udcff", {}, None),
                 ("C", "ANSI_X3.4-1968", ";A=\u00e9", {}, None),
                 ("C", "ANSI_X3.4-1968", {"A": "\u20ac"}, {}, None),
                 ("C", "ANSI_X3.4-1968", ";A=1", {"password": "p\u00e9"}, "password"),
                 ("C.UTF-8", "UTF-8", ";A=1", {"password": "p\udcff"}, "password")]
        for locale_name, codeset, declaration, options, named in cases:
            for run in (cvclientcfg.configure, cvclientcfg.check):
                with self.subTest(locale=locale_name, declaration=declaration, options=options, run=run.__name__):
                    os.environ["LC_ALL"] = locale_name
                    with self.assertRaises(cvclientcfg.InvalidEncodingError) as raised:
                        run(declaration, **options)
                    said = str(raised.exception)
                    self.assertEqual(raised.exception.errno, errno.EILSEQ)
                    self.assertIsInstance(raised.exception, ValueError)
                    self.assertIn(codeset, said)
                    self.assertIn(named or "", said)
                    self.assertNotIn("\n", said, "one line")
                    for character in ("\u00e9", "\\xe9", "\\xc3\\xa9", "\ufffd"):
                        if "password" in options:
                            self.assertNotIn(character, said, "a password's character is never shown")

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
            (";A=two\nlines;B=ends\r", {"force": True}, b";A=two\nlines;B=ends\r;FORCE_CONFIGURE=YES"),
            ({"A": "a\rb", "B": "\u00e9;"}, {"force": True}, b"|A=a\rb|B=\xc3\xa9;|FORCE_CONFIGURE=YES"),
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
        # The library's join, in the tool: beyond ASCII where the encoding
        # has more characters, else a line end, which a mapping's records
        # cannot hold, else refused before the library runs.
        every_character = "".join(chr(code) for code in range(1, 128))
        but_line_ends = every_character.replace("\n", "").replace("\r", "")
        # (locale, declaration, options, the separator, the records)
        cases = [("C.UTF-8", {"A": but_line_ends}, {}, b"\xc2\x80", [b"A=" + but_line_ends.encode()]),
                 ("C", {"A": but_line_ends}, {}, b"\n", [b"A=" + but_line_ends.encode()]),
                 ("C.UTF-8", ";A=1", {"password": every_character}, b"\xc2\x80",
                  [b"A=1", b"CVUSER_PWD=" + every_character.encode()]),
                 ("C", ";A=1", {"password": every_character}, None, None)]
        for locale_name, declaration, options, separator, records in cases:
            with self.subTest(locale=locale_name, declaration=_shown(declaration), options=_shown(options)):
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

    def test_text_reaches_the_library_as_the_c_library_converts_it(self):
        # Python has no codec for ARMSCII-8, and its GB18030 codec writes
        # U+1E3F otherwise than the C library, which reads 0xA8BC as it.
        # (charmap, declaration, options, what reaches the library: the
        # declaration and the value of A)
        cases = [("GB18030", ";A=\u1e3f", {}, b";A=\xa8\xbc", b"\xa8\xbc"),
                 ("GB18030", {"A": "\u1e3f"}, {"password": "\u1e3f"}, b";A=\xa8\xbc;CVUSER_PWD=\xa8\xbc", b"\xa8\xbc"),
                 ("ARMSCII-8", ";A=\u0531", {}, b";A=\xb2", b"\xb2"),
                 ("ARMSCII-8", {"A": "\u0531"}, {"password": "\u0561"}, b";A=\xb2;CVUSER_PWD=\xb3", b"\xb2")]
        for charmap, declaration, options, expected, value in cases:
            with self.subTest(charmap=charmap, declaration=declaration, options=options):
                os.environ["LOCPATH"] = self.build_locale(charmap, "fr_FR." + charmap)
                os.environ["LC_ALL"] = "fr_FR." + charmap
                self.answer(0, value + b"\n")
                self.assertEqual(cvclientcfg.configure(declaration, **options).messages,
                                 [declaration[3:] if isinstance(declaration, str) else declaration["A"]])
                self.assertEqual(self.declaration(), expected)
        with self.assertRaises(cvclientcfg.InvalidEncodingError) as raised:
            cvclientcfg.check(";A=\u00e9")  # no character of ARMSCII-8's
        self.assertIn("ARMSCII-8", str(raised.exception))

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

    def test_uids_are_read_with_the_c_librarys_converter(self):
        # ARMSCII-8 has second bytes for some ASCII punctuation: its 0xA5 is
        # read as "(", which is written back as 0x28, so the text read would
        # not be the one the library handed out.
        # (charmap, the text handed out, the UIDs)
        cases = [("ARMSCII-8", b"\xb2\n\xb3", ["\u0531", "\u0561"]), ("GB18030", b"\xa8\xbc", ["\u1e3f"]),
                 ("ISO-8859-1", b"caf\xe9", ["caf\u00e9"]), ("GB18030", b"\xa8", cvclientcfg.InvalidEncodingError),
                 ("ARMSCII-8", b"FS\xa5A\xa4", cvclientcfg.InvalidEncodingError),
                 ("ARMSCII-8", b"FS(A)", ["FS(A)"])]
        folders = {}
        for charmap, text, expected in cases:
            with self.subTest(charmap=charmap, text=text):
                if charmap not in folders:
                    folders[charmap] = self.build_locale(charmap, "fr_FR." + charmap)
                os.environ["LOCPATH"] = folders[charmap]
                os.environ["LC_ALL"] = "fr_FR." + charmap
                self.answer(0, text)
                if isinstance(expected, list):
                    self.assertEqual(cvclientcfg.discovered_uids(), expected)
                    continue
                with self.assertRaises(expected) as raised:
                    cvclientcfg.discovered_uids()
                self.assertIn(charmap, str(raised.exception))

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
import fcntl, json, os, signal, sys
arguments = sys.argv[1:]
descriptors = sorted(int(name) for name in os.listdir("/proc/self/fd"))
if os.environ.get("FAKE_STARTED"):  # a FIFO: says the tool runs, before it reads anything
    with open(os.environ["FAKE_STARTED"], "w") as started:
        started.write("%d\n" % os.getpid())
if os.environ.get("FAKE_GO"):  # a FIFO: it reads its inputs once that ends
    with open(os.environ["FAKE_GO"]) as go:
        go.read()


def read(path):
    """The input's bytes, what file it is and its seals."""
    if path == "-":
        return {"data": sys.stdin.buffer.read().decode("latin-1"), "file": "stdin"}
    descriptor = int(path[len("/dev/fd/"):])
    with open(path, "rb") as file:
        data = file.read()
    return {"data": data.decode("latin-1"), "file": os.readlink("/proc/self/fd/%d" % descriptor),
            "seals": fcntl.fcntl(descriptor, fcntl.F_GET_SEALS)}


call = {"arguments": arguments, "stdin": os.readlink("/proc/self/fd/0"), "pid": os.getpid(),
        "descriptors": descriptors}
for option in ("--file", "--records", "--password-file"):
    if option in arguments:
        call[option] = read(arguments[arguments.index(option) + 1])
with open(os.environ["FAKE_RECORD"] + ".part", "w") as record:
    json.dump(call, record)
os.rename(os.environ["FAKE_RECORD"] + ".part", os.environ["FAKE_RECORD"])
sys.stdout.write(os.environ["FAKE_ANSWER"])
sys.stdout.flush()
sys.stderr.write(os.environ.get("FAKE_ERRORS", ""))
sys.stderr.flush()
if os.environ["FAKE_EXIT"] == "hold":
    while True:
        signal.pause()
if os.environ["FAKE_EXIT"].startswith("-"):
    os.kill(os.getpid(), -int(os.environ["FAKE_EXIT"]))
sys.exit(int(os.environ["FAKE_EXIT"]))
'''
SEALED = fcntl.F_SEAL_SEAL | fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW | fcntl.F_SEAL_WRITE


FAKE_VARIABLES = ("FAKE_RECORD", "FAKE_ANSWER", "FAKE_EXIT", "FAKE_ERRORS", "FAKE_STARTED", "FAKE_GO")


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
        self.addCleanup(lambda: [os.environ.pop(name, None) for name in FAKE_VARIABLES])

    def fake(self, exit_status=0, status=0, messages=(), error=None, answer=None, warnings=(), errors="",
             encoding="UTF-8"):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        os.environ["FAKE_RECORD"] = self.record_path
        os.environ["FAKE_EXIT"] = str(exit_status)
        os.environ["FAKE_ERRORS"] = errors
        os.environ["FAKE_ANSWER"] = answer if answer is not None else json.dumps(
            {"command": "check", "encoding": encoding, "status": status, "status_name": "x",
             "messages": list(messages), "uids": [], "warnings": list(warnings), "error": error})

    def call(self):
        if not os.path.exists(self.record_path):
            return None
        with open(self.record_path) as record:
            return json.load(record)


class ThroughTheTool(FakeToolCase):
    def test_declaration_and_password_in_sealed_memory_files_in_utf8(self):
        # (declaration, options, the option and input read, the password read)
        cases = [(";A=1", {}, "--file", ";A=1\n", None),
                 (";A=1\r", {"force": True}, "--file", ";A=1\r", None),
                 (";A=two\nlines", {}, "--file", ";A=two\nlines\n", None),
                 ({"A": "1", "B": "x;y"}, {"password": SECRET}, "--records", "A=1\nB=x;y\n", SECRET + "\n"),
                 ({"A": "caf\u00e9", "": ""}, {"force": True}, "--records", "A=caf\u00e9\n=\n", None),
                 ({"A": "a\rb"}, {}, "--records", "A=a\rb\n", None),
                 ({}, {}, "--records", "", None),
                 (";A=\u20ac\udcff", {}, "--file", ";A=\u20ac\udcff\n", None),
                 (";A=1", {"password": "ends\r"}, "--file", ";A=1\n", "ends\r"),
                 (";A=1", {"password": "\n"}, "--file", ";A=1\n", "\n\n"),
                 (";A=1", {"password": "x" * 65537}, "--file", ";A=1\n", "x" * 65537 + "\n"),
                 (";A=1", {"password": "\u00e9" * 32768}, "--file", ";A=1\n", "\u00e9" * 32768 + "\n")]
        for declaration, options, option, data, password in cases:
            for run, command in self.COMMANDS:
                with self.subTest(declaration=declaration, options=_shown(options), command=command):
                    self.fake(status=2, messages=["WARN:CLIENTCFG:CVUSER_PWD_MISSING"])
                    self.assertEqual(run(declaration, **options),
                                     Result(2, "account_incomplete", ["WARN:CLIENTCFG:CVUSER_PWD_MISSING"]))
                    call = self.call()
                    expected = ["--json", "--utf-8", command, option, "<input>"] + (
                        ["--force"] if options.get("force") else []) + (
                        ["--password-file", "<password>"] if password is not None else [])
                    given = {"<input>": call.get(option), "<password>": call.get("--password-file")}
                    named = {call["arguments"][4]: "<input>"}
                    if password is not None:
                        named[call["arguments"][-1]] = "<password>"
                    self.assertEqual([named.get(argument, argument) for argument in call["arguments"]], expected)
                    for argument in call["arguments"]:
                        if argument.startswith("/dev/fd/"):
                            self.assertRegex(argument, r"^/dev/fd/([3-9]|[1-9][0-9]+)$")
                    for name, text in (("<input>", data), ("<password>", password)):
                        if text is None:
                            continue
                        self.assertEqual(given[name]["data"],
                                         text.encode("utf-8", "surrogatepass").decode("latin-1"))
                        self.assertTrue(given[name]["file"].startswith("/memfd:"), given[name]["file"])
                        self.assertEqual(given[name]["seals"] & SEALED, SEALED)
                    self.assertEqual(call["stdin"], "/dev/null")

    def test_the_tool_gets_no_other_descriptor_of_the_hosts(self):
        # One the host let be inherited, high enough that no descriptor of
        # the tool's own can take its number.
        inherited = os.dup2(os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC), 200, inheritable=True)
        self.addCleanup(os.close, inherited)
        for options in ({}, {"password": SECRET}):
            with self.subTest(options=list(options)):
                self.fake()
                cvclientcfg.check(";A=1", **options)
                call = self.call()
                given = {int(argument[len("/dev/fd/"):]) for argument in call["arguments"]
                         if argument.startswith("/dev/fd/")}
                self.assertEqual(len(given), 1 + len(options))
                # and the one the listing itself opened
                self.assertEqual(len(set(call["descriptors"]) - {0, 1, 2} - given), 1, call["descriptors"])
                self.assertNotIn(inherited, call["descriptors"])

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
                 ({"exit_status": 3, "status": None, "encoding": "ISO-8859-1",
                   "error": "character 4 of the declaration cannot be written in the locale's encoding ISO-8859-1"},
                  cvclientcfg.InvalidEncodingError, None, "encoding ISO-8859-1"),
                 ({"exit_status": 3, "status": None, "encoding": "ANSI_X3.4-1968",
                   "error": "the password is not valid UTF-8 at its character 2"},
                  cvclientcfg.InvalidEncodingError, None, "not valid UTF-8"),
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

    def test_a_failure_carries_the_tools_one_line_saying_why(self):
        warning = "cvclientcfg: warning: record 2 (TYPO): unknown key\n"
        why = "cannot read the password file: it is larger than the maximum of 65536 bytes (64 KiB)"
        # Other lines before the one saying why: the loader's warning, the
        # library's failure before the output was lost. The last line says why.
        loader = ("ERROR: ld.so: object 'libpreloaded.so' from LD_PRELOAD cannot be preloaded (cannot open shared "
                  "object file): ignored.\n")
        lost = "cannot write standard output: No space left on device"
        # (the fake, the exception, its message)
        cases = [({"exit_status": 3, "status": None, "error": why, "errors": warning + "cvclientcfg: " + why + "\n"
                   + warning}, cvclientcfg.InvalidArgumentError, why),
                 ({"exit_status": 3, "answer": "", "errors": warning + "cvclientcfg: " + why + "\n" + warning},
                  cvclientcfg.ToolError, "cvclientcfg %s gave no JSON answer (exit status 3): " + why),
                 ({"exit_status": 1, "status": errno.EILSEQ, "error": None,
                   "errors": "cvclientcfg: " + why + "\n" + warning * 3}, cvclientcfg.InvalidEncodingError, why),
                 ({"exit_status": 3, "answer": "", "errors": loader + warning + "cvclientcfg: " + why + "\n" + warning},
                  cvclientcfg.ToolError, "cvclientcfg %s gave no JSON answer (exit status 3): " + why),
                 ({"exit_status": 1, "status": errno.EILSEQ, "error": None,
                   "errors": loader + "cvclientcfg: " + why + "\n" + warning}, cvclientcfg.InvalidEncodingError, why),
                 ({"exit_status": 4, "answer": "", "errors": "cvclientcfg: configure failed with status 2 "
                   "(account_incomplete)\n" + warning + "cvclientcfg: " + lost + "\n"},
                  cvclientcfg.ToolError, "cvclientcfg %s gave no JSON answer (exit status 4): " + lost)]
        for fake, expected, message in cases:
            for run, command in self.COMMANDS:
                with self.subTest(fake=fake, command=command):
                    self.fake(**fake)
                    with self.assertRaises(expected) as raised:
                        run(";A=1", password=SECRET)
                    self.assertEqual(str(raised.exception), message.replace("%s", command))

    def test_what_cannot_be_taken_is_refused_before_the_tool_runs(self):
        cases = [(";A=1", {"password": ""}, cvclientcfg.InvalidArgumentError),
                 (";A=1", {"password": "\0"}, cvclientcfg.InvalidArgumentError),
                 ({"A": "two\nlines"}, {}, cvclientcfg.InvalidArgumentError),
                 ({"A\n": "1"}, {}, cvclientcfg.InvalidArgumentError),
                 ({"A": "ends\r"}, {}, cvclientcfg.InvalidArgumentError),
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
        self.fake(exit_status="hold")
        announcements = _announcements(self, "started")
        host = subprocess.Popen([sys.executable, "-c", "import cvclientcfg\ncvclientcfg.configure(';A=1', password='pw')"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(lambda: host.poll() is None and os.killpg(host.pid, signal.SIGKILL))
        self.addCleanup(host.stderr.close)
        tool = _announced_pid(self, announcements, host)
        self.addCleanup(_kill_if_running, tool)
        host.send_signal(signal.SIGINT)
        # No time limit, here or above: under load a host may take long to
        # start and to end, and only what it does is asserted.
        _, errors = host.communicate()
        self.assertEqual(host.returncode, -signal.SIGINT, errors)
        self.assertIn(b"KeyboardInterrupt", errors)
        with self.assertRaises(ProcessLookupError):
            os.kill(tool, 0)  # killed and reaped by the host before it ended


def _announcements(test, name):
    """A FIFO the fake tool says its pid into when it starts (FAKE_STARTED),
    opened for reading without waiting for the tool."""
    path = test.path(name)
    os.mkfifo(path)
    os.environ["FAKE_STARTED"] = path
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    test.addCleanup(os.close, reader)
    return reader


def _announced_pid(test, reader, host):
    """The fake tool's pid once it has said it, or a failure at once when the
    host ends first."""
    ended = os.pidfd_open(host.pid)
    test.addCleanup(os.close, ended)
    waiting = select.poll()
    waiting.register(reader, select.POLLIN)
    waiting.register(ended, select.POLLIN)
    said = b""
    while True:
        for descriptor, _ in waiting.poll():
            if descriptor == ended:
                host.wait()
                test.fail("the host ended (status %d) before the tool started: %s"
                          % (host.returncode, host.stderr.read().decode(errors="replace")[-2000:]))
            chunk = os.read(reader, 64)
            said += chunk
            if not chunk or said.endswith(b"\n"):
                return int(said)


def _shown(options):
    """Options or a declaration for a subtest's name, a long text by its length."""
    def shown(value):
        return "<%d characters>" % len(value) if isinstance(value, str) and len(value) > 40 else value
    if not isinstance(options, dict):
        return shown(options)
    return {name: shown(value) for name, value in options.items()}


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
               "lines": lambda: ";CVUSER_NAME=op;NOTE=" + filler + "\n;X=1"}[sys.argv[5]]()
del filler
try:
    outcome = ["returned", cvclientcfg.configure(declaration, password=sys.argv[4]).status]
except cvclientcfg.ToolError as error:
    outcome = ["ToolError", error.exit_status, str(error)]
del declaration
with open(sys.argv[1], "w") as output:
    json.dump(outcome, output)
'''


def _run_host(test, code, arguments, closing=""):
    """Runs a Python host in a session of its own; its result, from a file.
    A host that hangs fails the test after HOST_SECONDS."""
    result = test.path("host-result")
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
        test.fail("the host hangs")
    finally:
        if host.poll() is None:
            os.killpg(host.pid, signal.SIGKILL)
    test.assertEqual(host.returncode, 0, errors.decode(errors="replace")[-2000:])
    with open(result) as output:
        return json.load(output)


class Hosts(ToolWithStandIn):
    """Python hosts in processes of their own, as daemons and cron jobs run."""

    def run_host(self, code, arguments, closing=""):
        return _run_host(self, code, arguments, closing)

    def test_check_and_configure_work_with_standard_descriptors_closed(self):
        for closed in ((0,), (1,), (2,), (0, 1, 2)):
            with self.subTest(closed=closed):
                self.answer()
                results = self.run_host(HOST, [SECRET], " ".join("%d>&-" % descriptor for descriptor in closed))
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


FORKING_HOST = r'''
import json, multiprocessing, os, subprocess, sys, threading
import cvclientcfg
result, how, when = sys.argv[1:4]
hold, release = os.pipe()  # a holder lives until release is closed
holders = []


def wait_for_release():
    os.close(release)
    os.read(hold, 1)


def start_holder():
    if how == "fork":
        child = os.fork()
        if child == 0:
            wait_for_release()
            os._exit(0)
        holders.append((lambda: os.waitpid(child, os.WNOHANG) == (0, 0), lambda: os.waitpid(child, 0)))
    else:
        worker = multiprocessing.get_context("fork").Process(target=wait_for_release)
        worker.start()
        holders.append((worker.is_alive, worker.join))


if when == "as the tool starts":
    # In the thread that starts the tool, at that moment: the holder gets
    # every descriptor the call has open then.
    def forking_first(start):
        def started(*arguments, **options):
            start_holder()
            return start(*arguments, **options)
        return started
    os.posix_spawn = forking_first(os.posix_spawn)
    subprocess._fork_exec = forking_first(subprocess._fork_exec)

outcome = []
declaration = ";CVUSER_NAME=op;NOTE=" + "x" * 200000  # more than a pipe holds
call = threading.Thread(target=lambda: outcome.append(cvclientcfg.configure(declaration,
                                                                              password="p" * 65536).status))
call.start()
if when == "while the tool runs":
    # From another thread, once the tool runs and before it reads its inputs.
    with open(os.environ["FAKE_STARTED"]) as started:
        started.read()
    start_holder()
    with open(os.environ["FAKE_GO"], "w"):
        pass
call.join()
alive = [is_alive() for is_alive, _ in holders]
os.close(release)
for _, end in holders:
    end()
with open(result, "w") as output:
    json.dump({"statuses": outcome, "holders alive when the call returned": alive}, output)
'''


IGNORING_HOST = r'''
import json, signal, sys, cvclientcfg
signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # the system reaps children, keeping no status
try:
    result = cvclientcfg.configure(";A=1", password="pw")
    outcome = [result.status, result.messages]
except cvclientcfg.CvclientcfgError as error:
    outcome = [type(error).__name__, str(error)]
with open(sys.argv[1], "w") as output:
    json.dump(outcome, output)
'''


class HostsWithTheFake(FakeToolCase):
    """Python hosts in processes of their own, with the fake tool: what the
    tool gets, whatever the host does meanwhile."""

    def test_a_call_waits_for_no_child_the_host_forks_meanwhile(self):
        # The host forks while a call runs, from the thread that calls or
        # another one: the child holds a copy of every descriptor the host
        # has open at that moment for as long as it lives, here until the
        # host has seen the call return, so a call that waited for it would
        # hang.
        for how in ("fork", "multiprocessing"):
            for when in ("as the tool starts", "while the tool runs"):
                with self.subTest(how=how, when=when):
                    self.fake()
                    for name in ("FAKE_STARTED", "FAKE_GO"):
                        os.environ.pop(name, None)
                        if when == "while the tool runs":
                            os.environ[name] = os.path.join(tempfile.mkdtemp(dir=self.folder), name)
                            os.mkfifo(os.environ[name])
                    self.assertEqual(_run_host(self, FORKING_HOST, [how, when]),
                                     {"statuses": [0], "holders alive when the call returned": [True]})

    def test_a_host_that_ignores_sigchld_gets_what_the_answer_alone_tells(self):
        self.fake(exit_status=1, status=2, messages=["WARN:X"])
        self.assertEqual(_run_host(self, IGNORING_HOST, []), [2, ["WARN:X"]])
        self.fake(exit_status=3, status=None, error="the password file is empty")
        outcome = _run_host(self, IGNORING_HOST, [])
        self.assertEqual(outcome[0], "ToolError")
        for words in ("exit status is lost", "SIGCHLD", ": the password file is empty"):
            self.assertIn(words, outcome[1])

    def test_a_host_with_standard_descriptors_closed_gets_its_answers(self):
        # The call's descriptors would otherwise take 0, 1 and 2, and the
        # tool's own standard descriptors would be set over them.
        for closed in ((0,), (1,), (2,), (0, 1, 2)):
            with self.subTest(closed=closed):
                self.fake(status=2, messages=["WARN:X"])
                results = _run_host(self, HOST, [SECRET], " ".join("%d>&-" % descriptor for descriptor in closed))
                self.assertEqual(results, [[2, ["WARN:X"]]] * 4)
                call = self.call()  # configure without the password, last
                self.assertEqual((call["stdin"], call["--file"]["data"]), ("/dev/null", ";CVUSER_DOMAIN=D;CVUSER_NAME=op\n"))
                self.assertEqual(call["arguments"][:4], ["--json", "--utf-8", "configure", "--file"])
                self.assertRegex(call["arguments"][4], r"^/dev/fd/([3-9]|[1-9][0-9]+)$")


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

    def test_a_shared_object_without_the_librarys_functions_is_library_not_found(self):
        # It loads, as an older library or another file named by mistake
        # does, but lacks the functions the package calls.
        other = ctypes.util.find_library("m")
        self.assertIsNotNone(other, "the C library's libm is found")
        missing = self.discover({"CVCLIENTCFG_LIBRARY": other})
        self.assertTrue(missing.stdout.startswith("missing:"), missing.stdout + missing.stderr)
        for words in ("CVCLIENTCFG_LIBRARY=" + other, "getDiscoveredUIDs"):
            self.assertIn(words, missing.stdout)


if __name__ == "__main__":
    LIBRARY, STAND_IN, TOOL = (os.path.abspath(path) for path in sys.argv[1:4])
    VERSION = sys.argv[4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
