"""The configure module's rules, each a plain function of its module
utilities: allowed statuses, passwords written into the declaration, the
tool's input, the warnings shown, and --diff."""
import ctypes
import errno
import unittest

import harness
from ansible_collections.corvane.cvclientcfg.plugins.module_utils import declaration as rules
from ansible_collections.corvane.cvclientcfg.plugins.module_utils import run
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.declaration import Refused


class AllowedStatuses(unittest.TestCase):
    def test_numbers_names_and_what_is_neither(self):
        maximum = 2 ** 64 - 1
        cases = [  # (allowed_statuses, numbers, names); None: refused
            ([], set(), set()),
            ([2, "2", " 2 ", "02"], {2}, set()),
            ([0, 1321, maximum, str(maximum)], {0, 1321, maximum}, set()),
            (["agent_failed", " missing_group "], set(), {"agent_failed", "missing_group"}),
            ([True], None, None),  # a templated true is no status 1
            ([False], None, None),
            ([-1], None, None),
            (["-1"], None, None),
            ([maximum + 1], None, None),
            ([str(maximum + 1)], None, None),
            ([2.0], None, None),
            (["\u00b2"], None, None),  # a digit to str.isdigit, no number to int()
            (["2 3"], None, None),
            (["acount_incomplete"], None, None),
            ([None], None, None),
            (["Agent_Failed"], None, None),
        ]
        for allowed, numbers, names in cases:
            with self.subTest(allowed=allowed):
                if numbers is None:
                    with self.assertRaises(Refused) as refusal:
                        rules.allowed_statuses(allowed)
                    self.assertIn("no status number", str(refusal.exception))
                else:
                    self.assertEqual(rules.allowed_statuses(allowed), (numbers, names))

    def test_the_names_are_the_librarys(self):
        library = ctypes.CDLL(harness.LIBRARY)
        try:
            name_of = library.getStatusName
        except AttributeError:
            self.fail("the library has no getStatusName")
        name_of.argtypes = [ctypes.c_ulong]
        name_of.restype = ctypes.c_char_p
        statuses = [0, 1, 2, 3, 1321, errno.EINVAL, errno.EILSEQ, 255, 256, 2 ** 64 - 1]
        self.assertEqual(sorted({name_of(status).decode() for status in statuses}), sorted(rules.STATUS_NAMES))


class DeclaredPasswords(unittest.TestCase):
    """A password written into the declaration, rightly or wrongly, is hidden."""

    def test_what_is_hidden(self):
        secret = harness.SECRET
        cases = [  # (declaration, texts that must be hidden)
            (";FILESYSTEM=STANDARD", []),
            (";CVUSER_PWDX", ["X"]),
            (";FILESYSTEM=STANDARD;CVUSER_PWD=" + secret, [secret]),
            (";CVUSER_PWD:" + secret + "=", [secret + "="]),
            ("|cvuser_pwd x=y|A=B", ["x=y", "x=y|A=B"]),
            (";  CVUSER_PWD-abc=;FILESYSTEM=STANDARD", ["abc=", "abc"]),
            (";\u00adCVUSER_PWD=" + secret, [secret]),
            (";\u200b\u00a0CVUSER_PWD-abc=x;A=B", ["abc=x", "abc=x;A=B"]),
            (";CVU\u017fER_PWD=" + secret, [secret]),
            (";CVUSER_PW=x", []),
            (";C\u200bVUSER_PWD=x", []),
            ({"FILESYSTEM": "STANDARD", "CVUSER_PWD": secret}, [secret]),
            ({"CVUSER_PWD:abc": "x"}, ["abc", "x", "abc=x"]),
            ({" cvuser_pwd": "x"}, ["x"]),
            ({"\u200bCVUSER_PWD": secret}, [secret]),
            ({"\ufeffcvuser_pwd\u2060": secret}, [secret]),
        ]
        for declaration, hidden in cases:
            with self.subTest(declaration=declaration):
                found = rules.declared_secrets(declaration)
                for text in hidden:
                    self.assertIn(text, found)
                self.assertEqual(bool(found), bool(hidden))
                self.assertNotIn("", found, "an empty text would hide everything")
                if isinstance(declaration, dict):
                    # Ansible masks no key: the invocation shows no password-like one.
                    shown = rules.shown_declaration(declaration)
                    self.assertEqual(len(shown), len(declaration))
                    self.assertEqual([key for key in shown if rules.verdict(key, True) != "other"], [])
                    self.assertEqual([shown[key] for key in declaration if key in shown],
                                     [value for key, value in declaration.items()
                                      if rules.verdict(key, True) == "other"])


class ToolInput(unittest.TestCase):
    def test_options_and_standard_input(self):
        cases = [  # (declaration, force, options, standard input, records as the tool numbers them)
            (";A=B", False, ["--file", "-"], ";A=B\n", ["A=B"]),
            (";A=B\r", False, ["--file", "-"], ";A=B\r", ["A=B\r"]),
            # Only the separator makes no record: one character after it does.
            (";A", False, ["--file", "-"], ";A\n", ["A"]),
            (";A=B;;C", False, ["--file", "-"], ";A=B;;C\n", ["A=B", "", "C"]),
            # force is the tool's, whatever the separator.
            ("_FILESYSTEM=STANDARD", True, ["--file", "-", "--force"], "_FILESYSTEM=STANDARD\n",
             ["FILESYSTEM=STANDARD"]),
            ({"A": "B", "C": 1}, True, ["--records", "-", "--force"], "A=B\nC=1\n", ["A=B", "C=1"]),
        ]
        for declaration, force, options, text, records in cases:
            with self.subTest(declaration=declaration, force=force):
                self.assertEqual(rules.tool_input(declaration, force), (options, text, records))

    def test_declarations_refused(self):
        for declaration in ("", ";", ";;;", {}, {"A=": "B"}, {"A": "B\nC"}, {"A": True}, {"A": [1]}, ["A=B"]):
            with self.subTest(declaration=declaration):
                with self.assertRaises(Refused):
                    rules.tool_input(declaration, False)


class Warnings(unittest.TestCase):
    def warnings(self, count):
        return [{"position": number, "key": "K\x1b[2J\u202e%d" % number, "shown": "K\\x1b[2J\\u202E%d" % number,
                 "kind": "unknown_key"} for number in range(1, count + 1)]

    def test_at_most_the_tools_limit_and_one_line_for_the_rest(self):
        # The limit is the tool's answer's: no number of the module's own.
        for limit in (20, 3, 0):
            for count, lines, rest in ((0, 0, None), (limit, limit, None), (limit + 1, limit + 1, 1),
                                       (2000, limit + 1, 2000 - limit)):
                with self.subTest(limit=limit, count=count):
                    shown = run.warning_lines(self.warnings(count), limit)
                    self.assertEqual(len(shown), lines)
                    if rest is not None:
                        self.assertEqual(shown[-1], "... and %d more warnings (record_warnings holds them all)" % rest)
                    if rest is not None and limit:
                        self.assertEqual(shown[-2], "record %d (K\\x1b[2J\\u202E%d): unknown_key" % (limit, limit))

    def test_the_key_only_as_the_tool_shows_it(self):
        cases = [
            (self.warnings(1)[0], "record 1 (K\\x1b[2J\\u202E1): unknown_key"),
            ({"position": 4, "key": "", "shown": "", "kind": "mistyped_password"}, "record 4: mistyped_password"),
            ({"position": 2, "key": "RAW\x1b", "kind": "no_effect"}, "record 2: no_effect"),
            ({"position": 0, "key": "", "shown": "", "kind": "byte_order_mark"},
             "the declaration as a whole: byte_order_mark"),
        ]
        for warning, line in cases:
            with self.subTest(warning=warning):
                self.assertEqual(run.warning_line(warning), line)


class Diff(unittest.TestCase):
    def test_the_password_marks(self):
        cases = [  # (applied, given, same) -> (before, after)
            ((False, False, False), ("", "")),
            ((True, True, True), ("***", "***")),
            ((True, True, False), ("***", "*** (changed)")),
            ((False, True, False), ("", "*** (changed)")),
            ((True, False, False), ("***", "")),
        ]
        for arguments, marks in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(run.password_marks(*arguments), marks)

    def test_records_as_the_tool_explains_them(self):
        explanation = [
            {"position": 1, "key": "FILESYSTEM", "shown": "FILESYSTEM", "value": "STANDARD",
             "does": "enables agent 1 (FSSTANDARD)"},
            {"position": 2, "key": None, "shown": None, "value": None, "does": "nothing: a password typed wrongly"},
            {"position": 3, "key": "CVUSER_PWD", "shown": "CVUSER_PWD", "value": "***", "does": "sets the password"},
            # A value not shown is *** too, never an empty one.
            {"position": 4, "key": "NOTE", "shown": "NOTE", "value": None, "does": "nothing: passed over"},
        ]
        self.assertEqual(run.diff_text(explanation, "*** (changed)"),
                         "record 1: FILESYSTEM=STANDARD: enables agent 1 (FSSTANDARD)\n"
                         "record 2: (not shown): nothing: a password typed wrongly\n"
                         "record 3: CVUSER_PWD=***: sets the password\n"
                         "record 4: NOTE=***: nothing: passed over\n"
                         "password: *** (changed)\n")
        self.assertEqual(run.diff_text([], ""), "")
