#!/usr/bin/env python3
"""scripts/mutation/run.py on a fixture repository of two Python files and
a check of one of them: a fault the check catches, one it cannot see, one
whose text is not there, one that breaks the build, one that hangs the
check. The rates it prints are the ones these faults must give, so that
the script cannot report every fault caught whatever the tests do.
Run: test_mutation.py SCRIPTS_FOLDER."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = None
PYTHON = "/usr/bin/python3"

CALC = """def add(a, b):
    return a + b


def label(number):
    return "n=%d" % number
"""
# Checks add, never label.
CHECK = "import calc\n\nassert calc.add(2, 3) == 5\n"
COMPONENTS = {"components": {"calc": {"build": [PYTHON, "-m", "py_compile", "calc.py"],
                                      "test": [PYTHON, "-B", "check.py"],
                                      "environment": {"PYTHONDONTWRITEBYTECODE": "1"}}}}
CAUGHT = {"id": "C1", "component": "calc", "file": "calc.py", "find": "return a + b", "replace": "return a - b"}
SURVIVING = {"id": "S1", "component": "calc", "file": "calc.py", "find": '"n=%d"', "replace": '"n=%x"',
             "note": "no test reads a label"}
NOT_APPLICABLE = {"id": "N1", "component": "calc", "file": "calc.py", "find": "return a * b", "replace": "return 0"}


class Campaign(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="cvclientcfg-mutation-test-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.source = os.path.join(self.folder, "source")
        os.mkdir(self.source)
        self.write(os.path.join(self.source, "calc.py"), CALC)
        self.write(os.path.join(self.source, "check.py"), CHECK)
        git = ["git", "-C", self.source, "-c", "user.name=test", "-c", "user.email=test@example.invalid"]
        for command in (["init", "-q"], ["add", "."], ["commit", "-q", "-m", "fixture"]):
            subprocess.run(git + command, check=True, capture_output=True)
        self.components = os.path.join(self.folder, "components.json")
        self.write(self.components, json.dumps(COMPONENTS))

    @staticmethod
    def write(path, text):
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)

    def campaign(self, faults, *options):
        table = os.path.join(self.folder, "table.json")
        self.write(table, json.dumps(faults))
        return subprocess.run([PYTHON, os.path.join(SCRIPTS, "mutation", "run.py"), table, "--source", self.source,
                               "--components", self.components] + list(options),
                              capture_output=True, text=True, timeout=120)

    def test_a_caught_a_surviving_and_a_missing_fault_give_one_of_two(self):
        # The survivor comes after the caught fault: were the first not
        # reverted, the second would be caught too.
        result = self.campaign([CAUGHT, SURVIVING, NOT_APPLICABLE])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("calc: 1 of 2 caught (50 %)", lines)
        self.assertIn("  survived: S1 calc.py:6 (no test reads a label)", lines)
        self.assertIn("  not applicable, not counted: N1 calc.py: text not found", lines)
        self.assertIn("[1/3] C1 calc.py:2: caught", lines)
        # The repository itself is never touched.
        with open(os.path.join(self.source, "calc.py"), encoding="utf-8") as calc:
            self.assertEqual(calc.read(), CALC)
        status = subprocess.run(["git", "-C", self.source, "status", "--porcelain"], capture_output=True, text=True)
        self.assertEqual(status.stdout, "")

    def test_a_broken_build_and_a_hang_are_caught_and_listed_apart(self):
        broken = {"id": "B1", "component": "calc", "file": "calc.py", "find": "def add(a, b):", "replace": "def add(a, b)"}
        hangs = {"id": "H1", "component": "calc", "file": "calc.py", "find": "    return a + b",
                 "replace": "    while True:\n        pass"}
        twice = {"id": "T1", "component": "calc", "file": "calc.py", "find": "return", "replace": "yield"}
        result = self.campaign([broken, hangs, twice, SURVIVING], "--timeout", "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("calc: 2 of 3 caught (67 %)", lines)
        self.assertIn("  caught by the build only: B1 calc.py:1", lines)
        self.assertIn("  caught by a hang (killed at the timeout): H1 calc.py:2", lines)
        self.assertIn("  not applicable, not counted: T1 calc.py: text found 2 times", lines)

    def test_a_kept_copy_serves_the_next_campaign(self):
        work = os.path.join(self.folder, "work")
        first = self.campaign([CAUGHT], "--work", work)
        self.assertEqual(first.returncode, 0, first.stderr)
        second = self.campaign([SURVIVING, CAUGHT], "--work", work)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("(kept from before)", second.stdout)
        self.assertIn("calc: 1 of 2 caught (50 %)", second.stdout.splitlines())
        self.assertTrue(os.path.exists(os.path.join(work, "logs", "S1.log")))

    def test_tests_that_fail_without_a_fault_end_the_campaign(self):
        self.write(os.path.join(self.source, "check.py"), "raise SystemExit(1)\n")
        subprocess.run(["git", "-C", self.source, "-c", "user.name=test", "-c", "user.email=test@example.invalid",
                        "commit", "-q", "-am", "a failing check"], check=True)
        result = self.campaign([CAUGHT])
        self.assertEqual(result.returncode, 1)
        self.assertIn("the tests of calc do not pass without a fault", result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)

    def test_a_table_with_an_unknown_component_or_a_missing_field_is_refused(self):
        for fault, reason in ((dict(CAUGHT, component="nothing"), "no component nothing"),
                              ({"id": "X1", "component": "calc", "file": "calc.py", "replace": "x"}, "lacks find"),
                              (dict(CAUGHT, file="../calc.py"), "not a path inside the tree")):
            with self.subTest(reason=reason):
                result = self.campaign([fault])
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)


if __name__ == "__main__":
    SCRIPTS = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
