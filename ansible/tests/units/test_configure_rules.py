"""The configure module's rules, each a function of the module: allowed
statuses, passwords written into the declaration, the tool's input, the
warnings shown, and --diff."""
import ctypes
import errno
import unittest

import harness
from ansible_collections.corvane.cvclientcfg.plugins.modules import configure


class Refused(Exception):
    pass


class Module(object):
    """What the rules use of an AnsibleModule."""

    def __init__(self, **params):
        self.params = dict(force=False)
        self.params.update(params)
        self.warnings = []
        self.no_log_values = set()

    def fail_json(self, msg, **ignored):
        raise Refused(msg)

    def warn(self, text):
        self.warnings.append(text)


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
                module = Module(allowed_statuses=allowed)
                if numbers is None:
                    with self.assertRaises(Refused) as refusal:
                        configure.allowed_statuses(module)
                    self.assertIn("no status number", str(refusal.exception))
                else:
                    self.assertEqual(configure.allowed_statuses(module), (numbers, names))

    def test_the_names_are_the_librarys(self):
        library = ctypes.CDLL(harness.LIBRARY)
        try:
            name_of = library.getStatusName
        except AttributeError:
            self.fail("the library has no getStatusName")
        name_of.argtypes = [ctypes.c_ulong]
        name_of.restype = ctypes.c_char_p
        statuses = [0, 1, 2, 3, 1321, errno.EINVAL, errno.EILSEQ, 255, 256, 2 ** 64 - 1]
        self.assertEqual(sorted({name_of(status).decode() for status in statuses}), sorted(configure.STATUS_NAMES))


class DeclaredPasswords(unittest.TestCase):
    """A password written into the declaration, rightly or wrongly, is hidden."""

    def test_what_is_hidden_and_what_tells_a_change(self):
        secret = harness.SECRET
        cases = [  # (declaration, texts that must be hidden, texts of the material)
            (";FILESYSTEM=STANDARD", [], []),
            (";CVUSER_PWDX", ["X"], ["CVUSER_PWDX"]),
            (";FILESYSTEM=STANDARD;CVUSER_PWD=" + secret, [secret], ["CVUSER_PWD=" + secret]),
            (";CVUSER_PWD:" + secret + "=", [secret + "="], ["CVUSER_PWD:" + secret + "="]),
            ("|cvuser_pwd x=y|A=B", ["x=y", "x=y|A=B"], ["cvuser_pwd x=y|A=B"]),
            (";  CVUSER_PWD-abc=;FILESYSTEM=STANDARD", ["abc=", "abc"], ["  CVUSER_PWD-abc=;FILESYSTEM=STANDARD"]),
            (";CVUSER_PW=x", [], []),
            ({"FILESYSTEM": "STANDARD", "CVUSER_PWD": secret}, [secret], ["CVUSER_PWD=" + secret]),
            ({"CVUSER_PWD:abc": "x"}, ["abc", "x", "abc=x"], ["CVUSER_PWD:abc=x"]),
            ({" cvuser_pwd": "x"}, ["x"], [" cvuser_pwd=x"]),
        ]
        for declaration, hidden, material in cases:
            with self.subTest(declaration=declaration):
                found, changed_by = configure.declared_secrets(Module(declaration=declaration))
                for text in hidden:
                    self.assertIn(text, found)
                self.assertNotIn("", found, "an empty text would hide everything")
                self.assertEqual(changed_by, material)
                module = Module(declaration=declaration)
                configure.hide_declared_password(module, found)
                self.assertEqual(module.no_log_values, set(found))
                self.assertEqual(len(module.warnings), 1 if found else 0)
                if isinstance(declaration, dict):
                    # Ansible masks no key: the invocation shows no password-like one.
                    shown = module.params["declaration"]
                    self.assertEqual(len(shown), len(declaration))
                    self.assertEqual([key for key in shown if configure.password_like(key)], [])
                    self.assertEqual([shown[key] for key in declaration if key in shown],
                                     [value for key, value in declaration.items() if not configure.password_like(key)])


class ToolInput(unittest.TestCase):
    def test_options_and_standard_input(self):
        cases = [  # (declaration, force, options, standard input)
            (";A=B", False, ["--file", "-"], ";A=B\n"),
            (";A=B\r", False, ["--file", "-"], ";A=B\r"),
            # force is the tool's, whatever the separator.
            ("_FILESYSTEM=STANDARD", True, ["--file", "-", "--force"], "_FILESYSTEM=STANDARD\n"),
            ({"A": "B", "C": 1}, True, ["--records", "-", "--force"], "A=B\nC=1\n"),
        ]
        for declaration, force, options, text in cases:
            with self.subTest(declaration=declaration, force=force):
                self.assertEqual(configure.tool_input(Module(force=force), declaration), (options, text))

    def test_declarations_refused(self):
        for declaration in ("", ";", ";;;", {}, {"A=": "B"}, {"A": "B\nC"}, {"A": True}, {"A": [1]}, ["A=B"]):
            with self.subTest(declaration=declaration):
                with self.assertRaises(Refused):
                    configure.tool_input(Module(), declaration)


class Warnings(unittest.TestCase):
    def warnings(self, count):
        return [{"position": number, "key": "K\x1b[2J\u202e%d" % number, "shown": "K\\x1b[2J\\u202E%d" % number,
                 "kind": "unknown_key"} for number in range(1, count + 1)]

    def test_at_most_the_limit_and_one_line_for_the_rest(self):
        limit = configure.WARNING_LINES
        for count, lines, rest in ((0, 0, None), (limit, limit, None), (limit + 1, limit + 1, 1),
                                   (2000, limit + 1, 2000 - limit)):
            with self.subTest(count=count):
                module = Module()
                configure.warn_about(module, self.warnings(count))
                self.assertEqual(len(module.warnings), lines)
                if rest is not None:
                    self.assertTrue(module.warnings[-1].startswith("%d more warnings" % rest), module.warnings[-1])
                    self.assertEqual(module.warnings[-2], "record %d (K\\x1b[2J\\u202E%d): unknown_key" % (limit, limit))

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
                self.assertEqual(configure.warning_line(warning), line)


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
                self.assertEqual(configure.password_marks(*arguments), marks)

    def test_records_as_the_tool_explains_them(self):
        explanation = [
            {"position": 1, "key": "FILESYSTEM", "shown": "FILESYSTEM", "value": "STANDARD",
             "does": "enables agent 1 (FSSTANDARD)"},
            {"position": 2, "key": None, "shown": None, "value": None, "does": "nothing: a password typed wrongly"},
            {"position": 3, "key": "CVUSER_PWD", "shown": "CVUSER_PWD", "value": "***", "does": "sets the password"},
        ]
        self.assertEqual(configure.diff_text(explanation, "*** (changed)"),
                         "record 1: FILESYSTEM=STANDARD: enables agent 1 (FSSTANDARD)\n"
                         "record 2: (not shown): nothing: a password typed wrongly\n"
                         "record 3: CVUSER_PWD=***: sets the password\n"
                         "password: *** (changed)\n")
        self.assertEqual(configure.diff_text([], ""), "")
