"""The one rule the module keeps of its own, where it must decide before the
tool runs (what Ansible hides of the invocation it logs): which keys are the
password, held to the cases the tool and both engines share."""
import unittest

import harness
from ansible_collections.corvane.cvclientcfg.plugins.module_utils import declaration as rules
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.password_keys import verdict

VALUE = "dGhpc2lzYXNlY3JldA"


class TheSharedCases(unittest.TestCase):
    def setUp(self):
        self.cases = harness.contract("password_keys.json")["cases"]
        self.assertGreater(len(self.cases), 30)

    def test_every_case_has_the_tools_verdict(self):
        for case in self.cases:
            with self.subTest(key=case["key"], equals=case["equals"]):
                self.assertEqual(verdict(case["key"], case["equals"]), case["verdict"])

    def test_the_value_of_every_password_key_is_hidden_in_a_string_and_a_mapping(self):
        for case in self.cases:
            key = case["key"]
            if ";" in key or "\n" in key or "\r" in key:
                continue  # no such record in these forms
            record = key + ("=" + VALUE if case["equals"] else VALUE)
            with self.subTest(key=key, equals=case["equals"]):
                hidden = rules.declared_secrets(";FILESYSTEM=STANDARD;" + record)
                if case["verdict"] == "other":
                    self.assertEqual(hidden, [])
                else:
                    self.assertTrue(any(VALUE in text for text in hidden), hidden)
                    # As Ansible masks: every hidden text replaced where it appears.
                    masked = ";FILESYSTEM=STANDARD;" + record
                    for text in sorted(hidden, key=len, reverse=True):
                        masked = masked.replace(text, "********")
                    self.assertNotIn(VALUE, masked)
                if case["equals"] and "=" not in key:
                    mapping = {"FILESYSTEM": "STANDARD", key: VALUE}
                    shown = rules.shown_declaration(mapping)
                    self.assertEqual(VALUE in shown.values(), case["verdict"] == "other", shown)
                    self.assertEqual(VALUE in rules.declared_secrets(mapping), case["verdict"] != "other")
