"""The configure module's decision without Ansible (module_utils/run.py),
against a stand-in of the tool's answers: what it checks, configures,
records and reports, and answers that break the tool's contract."""
import os
import shutil
import tempfile
import unittest

from ansible_collections.corvane.cvclientcfg.plugins.module_utils import run
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.declaration import request_of

DECLARATION = ";FILESYSTEM=STANDARD;CVUSER_NAME=operator"


def explained(declaration, password):
    """The explanation the tool gives, with its verdicts, for a declaration of these tests."""
    entries = []
    records = declaration[1:].split(declaration[0]) + (["CVUSER_PWD=" + password] if password else [])
    for position, record in enumerate(records, 1):
        key, value = record.split("=", 1)
        exact = key == "CVUSER_PWD"
        entries.append(dict(position=position, key=key, shown=key, value="***" if exact else value,
                            does="sets " + key, password="exact" if exact else None))
    return entries


class Tool(object):
    """Answers as the tool does, or as changes say."""

    def __init__(self, declaration, password=None, **changes):
        self.calls = []
        self.explanation = explained(declaration, password)
        self.changes = changes
        self.refusal = None
        self.lacks = False

    def run(self, arguments, data, secret, inherited):
        self.calls.append(arguments[0])
        if self.refusal is not None:
            return self.refusal, {"status": None, "error": "the tool's own line"}
        answer = dict(command=arguments[0], status=0, status_name="ok", messages=[], warnings=[],
                      explanation=self.explanation, shown_warnings_limit=20, error=None)
        answer.update(self.changes)
        return 0, dict((key, value) for key, value in answer.items() if value is not Tool.ABSENT)

    def lacks_utf_8(self):
        return self.lacks

    ABSENT = object()


class Decision(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="cvclientcfg-decision.")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "applied.json")
        self.warnings = []

    def execute(self, tool, declaration=DECLARATION, password=None, check=False, diff=False, **options):
        params = dict(password=password, allowed_statuses=[], force=False, strict=False, reapply=False,
                      applied_file=self.path)
        params.update(options)
        return run.execute(request_of(declaration, params, check, diff), tool, self.warnings.append)

    def test_answers_that_break_the_contract_fail_and_record_nothing(self):
        absent = Tool.ABSENT
        cases = [  # (the answer's changes, the failure's end)
            (dict(status=absent), "exit status 0, but its answer holds no status"),
            (dict(status=None), "exit status 0, but its answer holds no status"),
            (dict(status=True), "exit status 0, but its answer holds no status"),
            (dict(explanation=absent), "holds no explanation of the records, so what it applies cannot be told"),
            (dict(explanation={"position": 1}), "holds no explanation of the records"),
            (dict(explanation=["record 1"]), "holds no explanation of the records"),
            (dict(warnings=absent), "holds no list of warnings"),
            (dict(shown_warnings_limit=absent), "holds no shown_warnings_limit"),
            (dict(shown_warnings_limit="20"), "holds no shown_warnings_limit"),
        ]
        for changes, failure in cases:
            for recorded in (False, True):
                with self.subTest(changes=changes, recorded=recorded):
                    if recorded:
                        self.execute(Tool(DECLARATION))
                    elif os.path.exists(self.path):
                        os.unlink(self.path)
                    tool = Tool(DECLARATION + ";CVUSER_DOMAIN=X", **changes)
                    with self.assertRaises(run.RunFailure) as raised:
                        self.execute(tool, DECLARATION + ";CVUSER_DOMAIN=X")
                    self.assertIn(failure, str(raised.exception))
                    # Checked first where a record decides; never configured after a broken check.
                    self.assertEqual(tool.calls, ["check"] if recorded else ["configure"])
                    self.assertFalse(os.path.exists(self.path) and not recorded)

    def test_a_refusal_is_reported_with_the_tools_line(self):
        for rc, lacks, message in ((3, False, "cvclientcfg configure: the tool's own line"),
                                   (2, False, "cvclientcfg configure: the tool's own line"),
                                   (2, True, "the installed cvclientcfg tool lacks --utf-8, which this collection "
                                             "passes; nothing was configured")):
            with self.subTest(rc=rc, lacks=lacks):
                tool = Tool(DECLARATION)
                tool.refusal, tool.lacks = rc, lacks
                with self.assertRaises(run.RunFailure) as raised:
                    self.execute(tool)
                self.assertEqual(str(raised.exception), message)
                self.assertEqual(raised.exception.result["exit_status"], rc)

    def test_the_warnings_shown_are_as_many_as_the_tool_says(self):
        warnings = [dict(position=number, key="K%d" % number, shown="K%d" % number, kind="unknown_key")
                    for number in range(1, 6)]
        self.execute(Tool(DECLARATION, warnings=warnings, shown_warnings_limit=3))
        self.assertEqual(self.warnings, ["record 1 (K1): unknown_key", "record 2 (K2): unknown_key",
                                         "record 3 (K3): unknown_key",
                                         "... and 2 more warnings (record_warnings holds them all)"])

    def test_diff_marks_with_reapply_and_with_a_new_declaration(self):
        other = DECLARATION + ";CVUSER_DOMAIN=CORP"
        cases = [  # (declaration, password, reapply, check, changed, the diff's last line after)
            (DECLARATION, "pw", True, False, True, "password: ***\n"),
            (DECLARATION, "pw2", True, False, True, "password: *** (changed)\n"),
            (DECLARATION, "pw", True, True, True, "password: ***\n"),
            (other, "pw", False, False, True, "password: ***\n"),
            (other, "pw", False, True, True, "password: ***\n"),
            (other, "pw2", False, True, True, "password: *** (changed)\n"),
            (DECLARATION, "pw", False, True, False, "password: ***\n"),
        ]
        for declaration, password, reapply, check, changed, last in cases:
            with self.subTest(declaration=declaration, password=password, reapply=reapply, check=check):
                self.execute(Tool(DECLARATION, "pw"), password="pw")
                tool = Tool(declaration, password)
                result = self.execute(tool, declaration, password, check=check, diff=True, reapply=reapply)
                self.assertEqual(result["changed"], changed)
                self.assertTrue(result["diff"]["before"].endswith("CVUSER_PWD=***: sets CVUSER_PWD\npassword: ***\n"),
                                result["diff"])
                self.assertTrue(result["diff"]["after"].endswith(last), result["diff"])
                self.assertEqual(result["diff"]["before"] == result["diff"]["after"], last == "password: ***\n"
                                 and declaration == DECLARATION)

    def test_a_password_in_the_declaration_tells_a_change_by_the_tools_verdict(self):
        # The tool says which record is the password: its value is compared by its hash.
        cases = [(";A=1;CVUSER_PWD=one", False), (";A=1;CVUSER_PWD=two", True), (";A=1;CVUSER_PWD=two", False)]
        self.execute(Tool(";A=1;CVUSER_PWD=one"), ";A=1;CVUSER_PWD=one")
        for declaration, changed in cases:
            with self.subTest(declaration=declaration):
                tool = Tool(declaration)
                self.assertEqual(self.execute(tool, declaration)["changed"], changed)
        with open(self.path, encoding="utf-8") as record:
            self.assertNotIn("two", record.read())
