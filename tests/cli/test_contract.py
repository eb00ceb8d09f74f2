#!/usr/bin/env python3
"""The tool's side of the contracts it shares with the Python package, the
Ansible collection and the Puppet module: which keys are the password
(tests/contract/password_keys.json) and what --json says of each record.
Run: test_contract.py TOOL STAND_IN [unittest args].

TOOL is the built tool, STAND_IN the library's stand-in
(tests/support/library_stand_in.c): preloaded, it records the declaration that
configure hands the library.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import jsonschema  # Debian's python3-jsonschema: these tests run with /usr/bin/python3

TOOL = STAND_IN = None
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
        env.update({"LC_ALL": "C.UTF-8", "LD_PRELOAD": STAND_IN, "ASAN_OPTIONS": "verify_asan_link_order=0",
                    "STANDIN_RECORD": self.record_path, "STANDIN_STATUS": "0", "STANDIN_MESSAGE": "",
                    "STANDIN_UIDS": ""})
        env.update(environment or {})
        return subprocess.run([TOOL] + arguments, input=stdin, capture_output=True, env=env, timeout=60)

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


if __name__ == "__main__":
    TOOL, STAND_IN = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
