#!/usr/bin/env python3
"""The tool's side of the contracts it shares with the Python package, the
Ansible collection and the Puppet module: which keys are the password
(tests/contract/password_keys.json) and what --json says of each record.
Run as every test file beside it, with the programs of harness.py: the
stand-in, preloaded, records the declaration that configure hands the
library, and the conversion counter, preloaded after it, counts the tool's
conversions of one text.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema  # Debian's python3-jsonschema: these tests run with /usr/bin/python3

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import built, main  # noqa: E402  (the shared harness)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
with open(os.path.join(SOURCE, "tools", "cvclientcfg", "output", "result.schema.json"), encoding="utf-8") as schema:
    RESULT_SCHEMA = jsonschema.Draft202012Validator(json.load(schema))
with open(os.path.join(SOURCE, "tests", "contract", "password_keys.json"), encoding="utf-8") as cases:
    PASSWORD_KEYS = json.load(cases)["cases"]
SECRET = "s3cr3t-Pa55"


class ToolCase(unittest.TestCase):
    """Runs the tool in a folder of its own, the stand-in preloaded."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.record_path = os.path.join(self.folder, "record")

    def run_tool(self, arguments, stdin=b"", environment=None):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        env = {key: value for key, value in os.environ.items()
               if key not in ("LC_ALL", "LC_CTYPE", "LANG", "LD_PRELOAD", "LOCPATH")}
        env.update({"LC_ALL": "C.UTF-8", "LD_PRELOAD": built.stand_in, "ASAN_OPTIONS": "verify_asan_link_order=0",
                    "STANDIN_RECORD": self.record_path, "STANDIN_STATUS": "0", "STANDIN_MESSAGE": "",
                    "STANDIN_UIDS": ""})
        env.update(environment or {})
        return subprocess.run([built.tool] + arguments, input=stdin, capture_output=True, env=env, timeout=60)

    def record(self):
        """The bytes the stand-in received, or None if it was never called."""
        if not os.path.exists(self.record_path):
            return None
        with open(self.record_path, "rb") as record:
            return record.read()

    def write_file(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(content)
        return path

    def json_of(self, result):
        text = result.stdout.decode("utf-8")
        document = json.loads(text)
        self.assertEqual([error.message for error in RESULT_SCHEMA.iter_errors(document)], [], text)
        return document


def separator_for(record):
    return next(candidate for candidate in ";|#!/^\u00b6" if candidate not in record)


class PasswordKeys(ToolCase):
    """Each shared case as the first record of a declaration: the verdict in
    the JSON, and the value of a password typed wrongly (as of the exact
    password) in no output, at any verbosity."""

    def declaration_of(self, case):
        record = case["key"] + ("=" + SECRET if case["equals"] else "")
        return separator_for(record) + record + ";CVUSER_NAME=op"

    def test_the_json_gives_each_record_the_shared_verdict(self):
        for case in PASSWORD_KEYS:
            if case["key"] == "":
                continue  # an empty key is no record of its own
            with self.subTest(key=case["key"], equals=case["equals"]):
                path = self.write_file("declaration", self.declaration_of(case).encode())
                result = self.run_tool(["--json", "check", "--file", path])
                self.assertEqual(result.returncode, 0, result.stderr)
                first = self.json_of(result)["explanation"][0]
                verdict = {"exact": "exact", "mistyped": "mistyped", "other": None}[case["verdict"]]
                self.assertEqual(first["password"], verdict)
                if verdict == "mistyped":
                    self.assertEqual((first["key"], first["value"]), (None, None))
                    self.assertIn({"position": 1, "key": "", "shown": "", "kind": "mistyped_password"},
                                  self.json_of(result)["warnings"])

    def test_the_value_is_in_no_output(self):
        runs = [["check"], ["--explain", "check"], ["--json", "check"], ["--json", "--explain", "check"],
                ["configure"], ["--json", "configure"]]
        for case in PASSWORD_KEYS:
            if case["verdict"] == "other":
                continue
            for options in runs:
                with self.subTest(key=case["key"], equals=case["equals"], options=options):
                    declaration = self.declaration_of(case)
                    path = self.write_file("declaration", declaration.encode())
                    result = self.run_tool(options + ["--file", path])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertNotIn(SECRET[:5].encode(), result.stdout + result.stderr)
                    if options[-1] == "configure":
                        # The library gets the declaration as written; it
                        # takes the password only under the exact key.
                        self.assertEqual(self.record(), declaration.encode())


class ShownWarnings(ToolCase):
    """The text output shows as many warnings as the JSON object's
    shown_warnings_limit says, those about the input among them, then one line
    that counts the rest; the JSON lists them all."""

    def test_the_text_stops_at_the_limit_the_json_gives(self):
        # (declaration, given as an argument, and how many warnings it has)
        cases = [(";" + ";".join("JUNK%d=1" % n for n in range(count)), count, False)
                 for count in (19, 20, 21, 45)]
        # The password in the argument is one warning more, shown first.
        cases += [(";CVUSER_PWD=x;" + ";".join("JUNK%d=1" % n for n in range(count)), count + 1, True)
                  for count in (19, 20, 30)]
        for declaration, count, holds_password in cases:
            with self.subTest(count=count, holds_password=holds_password):
                document = self.json_of(self.run_tool(["--json", "check", declaration]))
                limit = document["shown_warnings_limit"]
                self.assertEqual(len(document["warnings"]), count)
                result = self.run_tool(["check", declaration])
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stderr.decode().splitlines()
                shown = min(count, limit)
                self.assertEqual(len([line for line in lines if "... and" not in line]), shown, lines)
                if count > limit:
                    self.assertEqual(lines[-1], "cvclientcfg: warning: ... and %d more warning%s (--json lists them "
                                     "all)" % (count - limit, "" if count - limit == 1 else "s"))
                    self.assertEqual(len(lines), limit + 1)
                else:
                    self.assertEqual(len(lines), count)
                if holds_password:
                    self.assertIn("holds a password", lines[0])


# The locales --utf-8 is measured in, made with localedef once for the run:
# (name, source, charmap, codeset as nl_langinfo names it).
LOCALES = [("ja_JP.EUC-JP", "ja_JP", "EUC-JP", "EUC-JP"), ("zh_CN.GB18030", "zh_CN", "GB18030", "GB18030"),
           ("en_US.ISO-8859-1", "en_US", "ISO-8859-1", "ISO-8859-1")]


class Utf8Inputs(ToolCase):
    """--utf-8 in locales whose encoding is not UTF-8: the library gets the
    text in the locale's encoding, or the tool refuses it (exit 3, one line
    naming the codeset, the input and the character's place) and runs
    nothing."""

    @classmethod
    def setUpClass(cls):
        cls.locales = tempfile.mkdtemp()
        for name, source, charmap, _ in LOCALES:
            # A path, never a bare name: that would install into the system's archive.
            made = subprocess.run(["localedef", "-i", source, "-f", charmap, os.path.join(cls.locales, name)],
                                  capture_output=True)
            if not os.path.exists(os.path.join(cls.locales, name, "LC_CTYPE")):
                raise unittest.SkipTest("localedef could not make %s: %s" % (name, made.stderr.decode()))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales)

    def environment(self, locale):
        return {"LC_ALL": locale, "LOCPATH": self.locales}

    # (locale, value of CVUSER_NAME, the bytes the library gets, or the
    # place of the character refused and how)
    VALUES = [
        ("ja_JP.EUC-JP", "\u65e5\u672c", b"\xc6\xfc\xcb\xdc"),
        ("ja_JP.EUC-JP", "\u00e9", b"\x8f\xab\xb1"),
        # Written as the bytes of backslash and tilde, which the library reads as those.
        ("ja_JP.EUC-JP", "a\u00a5b", (15, "does not come back as itself")),
        ("ja_JP.EUC-JP", "a\u203eb", (15, "does not come back as itself")),
        ("ja_JP.EUC-JP", "\u1e3f", (14, "cannot be written")),
        ("zh_CN.GB18030", "\u1e3f", b"\xa8\xbc"),
        ("zh_CN.GB18030", "\u00a5", b"\x810\x846"),
        ("zh_CN.GB18030", "x\ue81e", (15, "cannot be written")),
        ("en_US.ISO-8859-1", "caf\u00e9", b"caf\xe9"),
        ("en_US.ISO-8859-1", "\u203e", (14, "cannot be written")),
        ("en_US.ISO-8859-1", "\u65e5", (14, "cannot be written")),
        ("C", "plain", b"plain"),
        ("C", "caf\u00e9", (17, "cannot be written")),
        ("C.UTF-8", "caf\u00e9 \u00a5\u203e\u1e3f\U000e0001", "caf\u00e9 \u00a5\u203e\u1e3f\U000e0001".encode()),
    ]
    # A tag character is written as nothing in these encodings: dropped, the
    # text would differ.
    # GB18030 writes every character of Unicode, this one too.
    VALUES += [(name, "ab\U000e0041", (16, "does not come back as itself"))
               for name in ("ja_JP.EUC-JP", "en_US.ISO-8859-1", "C")]
    VALUES += [("zh_CN.GB18030", "ab\U000e0041", b"ab\xd36\x9c3")]

    def codeset(self, locale):
        return {"C": "ANSI_X3.4-1968", "C.UTF-8": "UTF-8"}.get(locale) or dict(
            (name, codeset) for name, _, _, codeset in LOCALES)[locale]

    def test_a_declaration_argument_reaches_the_library_in_the_locales_encoding_or_not_at_all(self):
        for locale, value, taken in self.VALUES:
            with self.subTest(locale=locale, value=value):
                declaration = ";CVUSER_NAME=" + value
                result = self.run_tool(["--utf-8", "configure", declaration], environment=self.environment(locale))
                if isinstance(taken, tuple):
                    position, how = taken
                    self.assertEqual(result.returncode, 3, result.stderr)
                    self.assertEqual(result.stderr.decode("ascii"),
                                     "cvclientcfg: --utf-8: character %d of the declaration argument %s %s the "
                                     "locale's encoding %s; nothing was run\n"
                                     % (position, how, "in" if how == "cannot be written" else "through",
                                        self.codeset(locale)))
                    self.assertIsNone(self.record())
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                received = self.record()
                self.assertEqual(received, b";CVUSER_NAME=" + taken)
                # Read back as the library reads it, the value is the one given.
                echoed = self.run_tool(["--json", "check", received], environment=self.environment(locale))
                shown = "".join("\\U%08x" % ord(c) if 0xE0000 <= ord(c) <= 0xE007F else c for c in value)
                self.assertEqual(self.json_of(echoed)["explanation"][0]["value"], shown)

    def test_what_is_no_utf8_is_refused_in_every_locale(self):
        # (bytes, the character that is no UTF-8)
        cases = [(b"\xff", 4), (b"\xc0\xaf", 4), (b"\xe0\x80\xaf", 4), (b"\xed\xa0\x80", 4),
                 (b"\xf4\x90\x80\x80", 4), (b"\xf5\x80\x80\x80", 4), (b"ab\xe6\x97", 6), (b"\x80", 4),
                 (b"\xc3\xa9\xc3", 5)]
        for locale in ("C.UTF-8", "ja_JP.EUC-JP", "en_US.ISO-8859-1"):
            for text, position in cases:
                with self.subTest(locale=locale, text=text):
                    path = self.write_file("declaration", b";A=" + text)
                    result = self.run_tool(["--utf-8", "configure", "--file", path],
                                           environment=self.environment(locale))
                    self.assertEqual(result.returncode, 3, result.stderr)
                    self.assertEqual(result.stderr, b"cvclientcfg: --utf-8: character %d of '%s' is not valid UTF-8; "
                                     b"nothing was run\n" % (position, path.encode()))
                    self.assertIsNone(self.record())

    def test_without_the_option_the_inputs_are_in_the_locales_encoding(self):
        result = self.run_tool(["configure", ";CVUSER_NAME=caf\xe9".encode("latin-1")],
                               environment=self.environment("en_US.ISO-8859-1"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.record(), b";CVUSER_NAME=caf\xe9")

    def test_the_password_is_converted_and_a_refusal_shows_none_of_it(self):
        secret = "p\u00e4ss-w\u00f6rd"
        path = self.write_file("password", secret.encode())
        for options, stdin in ((["--password-stdin"], secret.encode()), (["--password-file", path], b"")):
            with self.subTest(options=options):
                result = self.run_tool(["--utf-8", "configure", ";CVUSER_NAME=op"] + options, stdin=stdin,
                                       environment=self.environment("en_US.ISO-8859-1"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.record(), b";CVUSER_NAME=op;CVUSER_PWD=" + secret.encode("latin-1"))
        refused = "Zq\u00e4X9\u203eJ7\u00f6K8"
        path = self.write_file("password", refused.encode())
        for options, stdin, name in ((["--password-stdin"], refused.encode(), "--password-stdin"),
                                     (["--password-file", path], b"", "--password-file")):
            for locale in ("en_US.ISO-8859-1", "C"):
                with self.subTest(options=options, locale=locale):
                    result = self.run_tool(["--utf-8", "--json", "configure", ";CVUSER_NAME=op"] + options,
                                           stdin=stdin, environment=self.environment(locale))
                    self.assertEqual(result.returncode, 3, result.stderr)
                    position = 6 if locale == "en_US.ISO-8859-1" else 3
                    how = "cannot be written in"
                    line = ("--utf-8: character %d of the password (%s) %s the locale's encoding %s; nothing was run"
                            % (position, name, how, self.codeset(locale)))
                    self.assertEqual(result.stderr.decode(), "cvclientcfg: " + line + "\n")
                    self.assertEqual(self.json_of(result)["error"], line)
                    for part in ("Zq", "\u00e4X", "X9", "\u203e", "J7", "\u00f6K", "K8"):
                        self.assertNotIn(part.encode(), result.stdout + result.stderr)
                        self.assertNotIn(part.encode("utf-8").decode("latin-1").encode("latin-1"),
                                         result.stdout + result.stderr)
                    self.assertIsNone(self.record())

    def test_records_are_converted_each_and_a_refusal_names_the_record(self):
        environment = self.environment("ja_JP.EUC-JP")
        path = self.write_file("records", "CVUSER_NAME=\u65e5\u672c\r\n\nCVUSER_DOMAIN=a\u00a5b\n".encode())
        result = self.run_tool(["--utf-8", "configure", "--records", path], environment=environment)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stderr.decode(), "cvclientcfg: --utf-8: character 16 of record 2 of '%s' does not "
                         "come back as itself through the locale's encoding EUC-JP; nothing was run\n" % path)
        self.assertIsNone(self.record())
        path = self.write_file("records", "CVUSER_NAME=\u65e5\u672c\r\n\nCVUSER_DOMAIN=\u00e9\n".encode())
        for stdin, options in ((b"", ["--records", path]), (open(path, "rb").read(), ["--records", "-"])):
            with self.subTest(options=options):
                result = self.run_tool(["--utf-8", "--force", "configure"] + options, stdin=stdin,
                                       environment=environment)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.record(),
                                 b";CVUSER_NAME=\xc6\xfc\xcb\xdc;CVUSER_DOMAIN=\x8f\xab\xb1;FORCE_CONFIGURE=YES")

    def test_force_and_a_declaration_on_standard_input(self):
        environment = self.environment("zh_CN.GB18030")
        result = self.run_tool(["--utf-8", "--force", "configure", "--file", "-"],
                               stdin=";CVUSER_NAME=\u1e3f\n".encode(), environment=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.record(), b";CVUSER_NAME=\xa8\xbc;FORCE_CONFIGURE=YES")
        result = self.run_tool(["--utf-8", "--force", "configure", "--file", "-"],
                               stdin=";CVUSER_NAME=\ue81e".encode(), environment=environment)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(b"character 14 of standard input cannot be written in the locale's encoding GB18030",
                      result.stderr)


def records_of(declaration):
    """The records as the library splits them: the first character separates."""
    return [record for record in declaration[1:].split(declaration[:1]) if record]


class ForceAndSeparators(ToolCase):
    """--force's record and the password given apart come last, each whole,
    also when the declaration's separator occurs in them."""

    def test_the_records_added_are_never_split(self):
        force = b"FORCE_CONFIGURE=YES"
        # (declaration, password given apart or None, the records the library reads)
        cases = [(b";A=1;B=2", None, [b"A=1", b"B=2", force]),
                 (b"_A=1_B=2", None, [b"A=1", b"B=2", force]),
                 (b"YCVUSER_NAME=op", None, [b"CVUSER_NAME=op", force]),
                 (b"FA=1FB=2", None, [b"A=1", b"B=2", force]),
                 (b";CVUSER_NAME=op", b"pa;ss", [b"CVUSER_NAME=op", force, b"CVUSER_PWD=pa;ss"]),
                 (b"|A=1", b"p|a;s_s", [b"A=1", force, b"CVUSER_PWD=p|a;s_s"])]
        for declaration, password, expected in cases:
            options = [] if password is None else ["--password-stdin"]
            for utf8 in ([], ["--utf-8"]):
                with self.subTest(declaration=declaration, password=password, utf8=utf8):
                    result = self.run_tool(utf8 + ["--force", "configure", declaration] + options,
                                           stdin=password or b"")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(records_of(self.record()), expected)
                    if password is not None:
                        self.assertNotIn(password, result.stdout + result.stderr)


class JsonBytes(ToolCase):
    """The JSON object's strings, byte for byte as the tool writes them."""

    def test_strings_are_escaped_as_json_requires_and_no_more(self):
        declaration = ";K\x1b\u202e\u2028=v;FORCE_CONFIGURE=\"\u00e9\\\x7f\t"
        result = self.run_tool(["--json", "check", declaration.encode()])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split(b"\n")
        for line in (b'      "key": "K\\u001b\xe2\x80\xae\xe2\x80\xa8",',
                     b'      "shown": "K\\\\x1b\\\\u202e\\\\u2028",',
                     b'      "value": "\\"\xc3\xa9\\\\\\\\\\\\x7f\\\\t",'):
            self.assertIn(line, lines)

    def test_text_that_is_no_utf8_becomes_a_replacement_character(self):
        # The library's message text in a Latin-1 locale comes out as UTF-8;
        # a byte that is no text in the locale at all would be replaced.
        path = self.write_file("declaration", b";CVUSER_NAME=op")
        result = self.run_tool(["--json", "configure", "--file", path],
                               environment={"STANDIN_MESSAGE": "caf\u00e9 \"q\"\\\x01\n"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b'    "caf\xc3\xa9 \\"q\\"\\\\\\u0001"', result.stdout.split(b"\n"))


class OneWayThrough(ToolCase):
    """The declaration is converted to wide text once, however it is given
    and whatever the tool then does with it (the check, the explanation, the
    JSON, the dry run); the records added are converted apart, once each."""

    def conversions(self, arguments, counted, stdin=b""):
        record = os.path.join(self.folder, "conversions")
        result = self.run_tool(arguments, stdin=stdin, environment={
            "LD_PRELOAD": built.stand_in + ":" + built.conversion_counter, "COUNTED_TEXT": counted, "COUNTED_RECORD": record})
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(record, encoding="ascii") as count:
            return int(count.read())

    def test_the_declaration_is_converted_once(self):
        declaration = ";CVUSER_NAME=op;FILESYSTEM=STANDARD"
        path = self.write_file("declaration", declaration.encode())
        for arguments, stdin in ((["configure", declaration], b""), (["check", declaration], b""),
                                 (["--json", "configure", declaration], b""),
                                 (["--json", "--explain", "check", declaration], b""),
                                 (["configure", declaration, "--password-stdin"], b"pw"),
                                 (["--json", "--force", "configure", "--file", path, "--password-stdin"], b"pw"),
                                 (["--utf-8", "--json", "check", "--file", "-"], declaration.encode())):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.conversions(arguments, declaration, stdin), 1)
                if "--password-stdin" in arguments:
                    self.assertEqual(self.conversions(arguments, "CVUSER_PWD=pw", stdin), 1)
                    self.assertEqual(self.conversions(arguments, declaration + ";CVUSER_PWD=pw", stdin), 0)


if __name__ == "__main__":
    main()
