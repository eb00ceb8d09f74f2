#!/usr/bin/env python3
"""The JSON answer (--json) against its schema and the library. Run: see harness.py."""
import errno
import json
import unittest

from harness import (CLEAN, LATIN1, SECRET, built, json_result, latin1_environment, locale_environment, main, run,
                     StandInCase, warnings_of)


class Json(StandInCase):
    def test_every_command_reports_the_library_exactly(self):
        for status in [0, 1, 2, errno.EINVAL, errno.EILSEQ, 256, 1321, 2**64 - 1]:
            for arguments in (["uids"], ["configure", CLEAN]):
                with self.subTest(status=status, arguments=arguments):
                    result = self.run_with_stand_in(["--json"] + arguments, status=status,
                                                    message="WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\nlast",
                                                    uids="FSSTANDARD\nOTHER")
                    document = json_result(self, result)
                    self.assertEqual(document["command"], arguments[0])
                    self.assertEqual(document["status"], status)
                    if arguments[0] == "configure":
                        self.assertEqual(document["messages"], ["WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING", "last"])
                    else:
                        self.assertEqual(document["uids"], ["FSSTANDARD", "OTHER"] if status == 0 else [])

    def test_with_the_library_and_on_failures_of_the_tool(self):
        cases = [(["--json", "uids"], 0), (["check", "--json", CLEAN], 0),
                 (["--json", "configure", "\udcff;A=1"], 1),
                 (["--json"], 2), (["--json", "bogus", ";CVUSER_PWD=" + SECRET], 2), (["--json", "uids", "x"], 2),
                 (["--json", "configure", "--file", "/nonexistent/declaration"], 3),
                 (["--json", "configure", "--file", ";CVUSER_PWD=" + SECRET], 3)]
        for arguments, exit_status in cases:
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, exit_status)
                document = json_result(self, result)
                self.assertNotIn(SECRET, json.dumps(document))
                self.assertNotIn(SECRET.encode(), result.stderr)
        self.assertEqual(json_result(self, run(["--json", "uids"]))["uids"], ["FSSTANDARD"])
        self.assertEqual(json_result(self, run(["--json", "configure", "\udcff;A=1"]))["status_name"],
                         "invalid_encoding")

    def test_messages_are_utf8_whatever_the_locale(self):
        latin1 = latin1_environment(self)
        result = run(["--json", "configure", CLEAN], environment=dict(latin1, **{
            "LD_PRELOAD": built.stand_in, "ASAN_OPTIONS": "verify_asan_link_order=0", "STANDIN_MESSAGE": "caf\udce9"}))
        self.assertEqual(json_result(self, result)["messages"], ["caf\u00e9"])
        # The tool's own error names a file in the locale's encoding too.
        result = run(["--json", "configure", "--file", "/nonexistent/caf\udce9"], environment=latin1)
        self.assertIn("/nonexistent/caf\u00e9", json_result(self, result)["error"])


    def test_every_answer_names_the_encoding_the_library_converts_with(self):
        environments = [({}, "UTF-8"), ({"LC_ALL": "C"}, "ANSI_X3.4-1968"),
                        # Not installed: the library converts in the C locale.
                        ({"LC_ALL": "xx_YY.UTF-8"}, "ANSI_X3.4-1968")]
        if locale_environment(LATIN1) is not None:
            environments.append((locale_environment(LATIN1), "ISO-8859-1"))
        for environment, encoding in environments:
            for arguments in (["uids"], ["check", CLEAN], ["configure", ";JUNK", "--strict"], ["bogus"],
                              ["check", "--file", "/nonexistent"]):
                with self.subTest(environment=environment, arguments=arguments):
                    result = self.run_with_stand_in(["--json"] + arguments, environment=environment)
                    self.assertEqual(json_result(self, result)["encoding"], encoding)

    def test_library_text_that_is_no_text_in_the_locale_comes_out_replaced(self):
        # Bytes of Latin-1 in a UTF-8 locale, after the library has run.
        for arguments, texts, member, expected in (
                (["configure", CLEAN], {"message": "caf\udce9\nok"}, "messages", ["caf\ufffd", "ok"]),
                (["uids"], {"uids": "FSSTANDARD\nX\udcff"}, "uids", ["FSSTANDARD", "X\ufffd"])):
            with self.subTest(arguments=arguments):
                result = self.run_with_stand_in(["--json"] + arguments, **texts)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(json_result(self, result)[member], expected)
                if arguments[0] == "configure":
                    self.assertEqual(self.record(), CLEAN.encode())


class JsonText(unittest.TestCase):
    def test_characters_at_the_utf8_length_boundaries_come_out_exact(self):
        characters = ["\x7f", "\x80", "\u07ff", "\u0800", "\ud7ff", "\ue000", "\uffff", "\U00010000", "\U0010ffff"]
        declaration = ";" + ";".join("K%d%s=1" % (index, character) for index, character in enumerate(characters))
        result = run(["--json", "check", declaration])
        self.assertEqual(result.returncode, 0, result.stderr)
        # The raw bytes, not only what a lenient decoder makes of them.
        for index, character in enumerate(characters):
            self.assertIn(json.dumps("K%d%s" % (index, character), ensure_ascii=False).encode(), result.stdout)
        self.assertEqual([key for _, _, key in warnings_of(json_result(self, result))],
                         ["K%d%s" % (index, character) for index, character in enumerate(characters)])

    def test_the_overriding_record_is_named_by_its_position(self):
        result = run(["check", ";CVUSER_NAME=a;FILESYSTEM=STANDARD;NOTE=x;CVUSER_NAME=b;CVUSER_NAME=c"])
        lines = result.stderr.decode().splitlines()
        self.assertIn("cvclientcfg: warning: record 1 (key 'CVUSER_NAME') is overridden by record 4", lines)
        self.assertIn("cvclientcfg: warning: record 4 (key 'CVUSER_NAME') is overridden by record 5", lines)

    def test_after_the_double_dash_json_is_no_option(self):
        for arguments, exit_status in ((["check", "--", "--json"], 0), (["check", "--", CLEAN, "--json"], 2),
                                       (["--", "--json"], 2)):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, exit_status, result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_the_error_holds_the_reason_of_every_failure(self):
        for status, words in ((errno.EILSEQ, ["status %d" % errno.EILSEQ, "invalid_encoding", "not valid text"]),
                              (errno.EINVAL, ["status %d" % errno.EINVAL, "invalid_argument"]),
                              (2, ["status 2", "account_incomplete"])):
            with self.subTest(status=status):
                result = run(["--json", "configure", CLEAN], environment={
                    "LD_PRELOAD": built.stand_in, "ASAN_OPTIONS": "verify_asan_link_order=0", "STANDIN_STATUS": str(status)})
                self.assertEqual(result.returncode, 1)
                error = json_result(self, result)["error"]
                for word in words:
                    self.assertIn(word, error)
                self.assertIn(error.encode(), result.stderr)
        result = run(["--json", "check", "\udcff;A=1"])
        self.assertIn("LC_ALL names the locale 'C.UTF-8'", json_result(self, result)["error"])


if __name__ == "__main__":
    main()
