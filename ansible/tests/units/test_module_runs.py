"""The modules run as Ansible runs them on a host, against the built tool
and the library stand-in: inputs, descriptors, encodings, the applied
record and what the operator sees."""
import fcntl
import json
import os
import subprocess
import sys
import time
import unittest

import harness
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import hash_secret

DECLARATION = ";FILESYSTEM=STANDARD;CVUSER_NAME=operator"


def any_tool(test):
    """Marks a test that runs no tool, or one of its own, or a command without --utf-8."""
    test.any_tool = True
    return test


class HostCase(unittest.TestCase):
    def setUp(self):
        if not getattr(getattr(self, self._testMethodName), "any_tool", False):
            harness.needs_new_tool(self)
        self.host = harness.Host(self)

    def record(self):
        with open(self.host.applied_file, encoding="utf-8") as record:
            return json.load(record)

    def rewrite_record(self, **changes):
        record = self.record()
        record.update(changes)
        with open(self.host.applied_file, "w", encoding="utf-8") as out:
            json.dump(record, out, separators=(",", ":"))  # another engine's serialisation


class Inputs(HostCase):
    @any_tool
    def test_an_empty_password_is_refused_before_anything_runs(self):
        result = self.host.run(declaration=DECLARATION, password="")
        self.assertTrue(result["failed"])
        self.assertIn("password is empty", result["msg"])
        self.assertEqual(self.host.calls(), [])
        self.assertFalse(os.path.lexists(os.path.dirname(self.host.applied_file)))

    @any_tool
    def test_a_tool_not_found_or_that_refuses_fails_with_the_reason(self):
        refusing = ('#!/bin/sh\ncat >/dev/null\necho \'{"status": null, "error": "the tool says why"}\'\n'
                    'exit 3\n')
        # As a tool of an older release answers: --utf-8 is an unknown option to it.
        older = ('#!/bin/sh\ncat >/dev/null\n[ "$1" = --help ] && { echo "  --json  print JSON"; exit 0; }\n'
                 'echo \'{"status": null, "error": "unknown option"}\'\nexit 2\n')
        cases = [(dict(executable=os.path.join(self.host.folder, "missing")), None, "is no executable file"),
                 (dict(executable="cvclientcfg-missing"), None, "is not on this host's PATH"),
                 (dict(), refusing, "cvclientcfg configure: the tool says why"),
                 (dict(), older, "the installed cvclientcfg tool lacks --utf-8, which this collection passes; "
                  "nothing was configured")]
        for arguments, tool, reason in cases:
            with self.subTest(reason=reason):
                host = harness.Host(self)
                if tool is not None:
                    with open(host.tool, "w", encoding="utf-8") as out:
                        out.write(tool)
                arguments.setdefault("declaration", DECLARATION)
                result = host.run(**arguments)
                self.assertTrue(result is not None and result["failed"], host.last_output)
                self.assertIn(reason, result["msg"])
                self.assertNotIn("older", result["msg"])

    @any_tool
    def test_a_nul_character_is_refused_before_the_tool_checks(self):
        for arguments in (dict(declaration=";FILESYSTEM=STAND\0ARD"), dict(declaration=DECLARATION, password="p\0w")):
            with self.subTest(**arguments):
                host = harness.Host(self)
                result = host.run(**arguments)
                self.assertTrue(result["failed"] and "NUL character" in result["msg"], result)
                self.assertEqual([call for call in host.calls() if " check" in call or " configure" in call], [])

    def test_passwords_arrive_whole_up_to_the_tools_maximum(self):
        maximum = 65536  # bytes; larger than a pipe's buffer with its line end
        cases = [("pw\n", b"pw\n"), ("pw\r", b"pw\r"), ("pw\r\n", b"pw\r\n"), (" pw ", b" pw "),
                 ("x" * maximum, b"x" * maximum), ("x" * (maximum + 1), None)]
        for password, received in cases:
            with self.subTest(password=password[:8], length=len(password)):
                host = harness.Host(self)
                result = host.run(declaration=";FILESYSTEM=STANDARD", password=password)
                if received is None:
                    self.assertTrue(result["failed"] and result["exit_status"] == 3, result)
                    self.assertIsNone(host.received())
                else:
                    self.assertEqual(host.received(), b";FILESYSTEM=STANDARD;CVUSER_PWD=" + received)

    @any_tool
    def test_a_tool_that_cannot_start_fails_at_once(self):
        with open(self.host.tool, "w", encoding="utf-8") as tool:
            tool.write("#!/nonexistent/interpreter\n")
        # A password larger than the pipe's buffer, which no tool reads.
        result = self.host.run(declaration=DECLARATION, password="x" * 65536)
        self.assertTrue(result["failed"], result)
        self.assertIn("No such file or directory", result["msg"])

    def test_check_mode_makes_nothing(self):
        result = self.host.run(declaration=DECLARATION, check=True)
        self.assertTrue(result["changed"] and not result.get("failed"), result)
        self.assertFalse(os.path.lexists(os.path.dirname(self.host.applied_file)))
        self.assertEqual(self.host.configure_calls(), [])

    def test_each_standard_descriptor_closed(self):
        for descriptor in (0, 1, 2):
            with self.subTest(descriptor=descriptor):
                host = harness.Host(self)
                result = host.run(declaration=DECLARATION, password="pw", preexec=lambda: os.close(descriptor))
                self.assertEqual(host.received(), DECLARATION.encode() + b";CVUSER_PWD=pw", host.last_output)
                self.assertTrue(os.path.isfile(host.applied_file), "the run recorded what it applied")
                if descriptor != 1:  # else the result went nowhere
                    self.assertTrue(result["changed"] and not result.get("failed"), result)

    def test_text_goes_in_utf_8_and_the_tool_converts_it(self):
        latin = {"LC_ALL": "de_DE.ISO-8859-1",
                 "LOCPATH": harness.build_locale(self, "de_DE.ISO-8859-1", "ISO-8859-1")}
        utf8 = {"LC_ALL": "C.UTF-8"}
        cases = [  # (environment, declaration, password, what reaches the library; None: the tool refuses)
            (latin, ";CVUSER_NAME=op\u00e9rateur", None, b";CVUSER_NAME=op\xe9rateur"),
            (latin, ";CVUSER_NAME=operator", "p\u00e4ss", b";CVUSER_NAME=operator;CVUSER_PWD=p\xe4ss"),
            (latin, ";CVUSER_NAME=operator", "pass", b";CVUSER_NAME=operator;CVUSER_PWD=pass"),
            (utf8, ";CVUSER_NAME=op\u00e9rateur", "p\u00e4ss", b";CVUSER_NAME=op\xc3\xa9rateur;CVUSER_PWD=p\xc3\xa4ss"),
            (latin, ";CVUSER_NAME=\u20ac", None, None),  # no euro sign in Latin-1
            (latin, ";CVUSER_NAME=operator", "pa\u20acss-word", None),
        ]
        for environment, declaration, password, received in cases:
            with self.subTest(environment=environment["LC_ALL"], declaration=declaration, password=password):
                host = harness.Host(self)
                result = host.run(declaration=declaration, password=password, environment=environment)
                self.assertEqual(host.received(), received, result)
                self.assertTrue(all(call.startswith("--json --utf-8 ") for call in host.calls()), host.calls())
                if received is None:
                    # The tool's own line, which names the locale's encoding.
                    self.assertTrue(result["failed"] and result["exit_status"] == 3, result)
                    self.assertTrue(result["msg"].startswith("cvclientcfg configure: "), result["msg"])
                    self.assertIn("ISO-8859-1", result["msg"])
                    if password is not None:
                        self.assertNotIn(b"ss-word", host.last_output)
                        self.assertNotIn("\u20ac", result["msg"])

    def test_force_is_added_by_the_tool(self):
        # "_" occurs in FORCE_CONFIGURE=YES: the tool joins the records again.
        result = self.host.run(declaration="_FILESYSTEM=STANDARD", force=True)
        self.assertTrue(result["changed"], result)
        self.assertTrue(all(" --force" in call for call in self.host.calls()), self.host.calls())
        received = self.host.received().decode()
        self.assertEqual(received[1:].split(received[0]), ["FILESYSTEM=STANDARD", "FORCE_CONFIGURE=YES"])

    @any_tool
    def test_uids_info_fails_on_any_status_but_0(self):
        for status, failed in (("0", False), ("1", True), ("2", True)):
            with self.subTest(status=status):
                result = self.host.run("uids_info", environment={"STANDIN_STATUS": status})
                self.assertEqual(bool(result.get("failed")), failed, result)
                if failed:
                    self.assertEqual((result["status"], result.get("uids")), (int(status), None))
                else:
                    self.assertEqual(result["uids"], ["FSSTANDARD"])


class TheAppliedRecord(HostCase):
    def test_a_file_that_is_no_record_or_not_trusted_is_left_and_nothing_configured(self):
        state = os.path.dirname(self.host.applied_file)
        os.mkdir(state, 0o700)
        cases = [(b'{"log-level": "info"}', 0o644, 0o700, "holds no record of this module"),
                 (b'{"format": 2, "declaration": [], "password": null}', 0o666, 0o1777, "can be written by others")]
        for content, mode, folder_mode, refused in cases:
            for check in (False, True):
                with self.subTest(content=content, check=check):
                    os.chmod(state, folder_mode)
                    with open(self.host.applied_file, "wb") as other:
                        other.write(content)
                    os.chmod(self.host.applied_file, mode)
                    result = self.host.run(declaration=DECLARATION, check=check)
                    self.assertTrue(result["failed"] and not result["changed"], result)
                    self.assertIn(refused, result["msg"])
                    self.assertIn(self.host.applied_file, result["msg"])
                    self.assertEqual(self.host.configure_calls(), [])
                    with open(self.host.applied_file, "rb") as other:
                        self.assertEqual(other.read(), content)
                    self.assertEqual(os.stat(self.host.applied_file).st_mode & 0o7777, mode)

    def test_a_status_not_allowed_leaves_nothing_recorded(self):
        self.assertTrue(self.host.run(declaration=DECLARATION)["changed"])
        result = self.host.run(declaration=DECLARATION, reapply=True, environment={"STANDIN_STATUS": "2"})
        self.assertTrue(result["failed"] and "not allowed" in result["msg"], result)
        self.assertFalse(os.path.exists(self.host.applied_file))
        self.host.forget()
        result = self.host.run(declaration=DECLARATION, allowed_statuses=["account_incomplete"],
                               environment={"STANDIN_STATUS": "2"})
        self.assertTrue(result["changed"] and not result.get("failed"), result)
        self.assertEqual(len(self.host.configure_calls()), 1, "the next run configured again")
        self.assertEqual(self.record()["declaration"], result["explanation"])

    def test_the_tool_checks_first_only_where_the_record_decides(self):
        # (arguments of the run, the tool's commands in order); each run after the first.
        cases = [(dict(), ["check"]),
                 (dict(declaration=DECLARATION + ";CVUSER_DOMAIN=B"), ["check", "configure"]),
                 (dict(reapply=True), ["configure"]),
                 (dict(reapply=True, strict=True), ["check", "configure"]),
                 (dict(reapply=True, check=True), ["check"])]
        first = self.host.run(declaration=DECLARATION, password="pw")
        self.assertTrue(first["changed"], first)
        self.assertEqual(self.host.commands(), ["configure"], "nothing was applied")
        for arguments, commands in cases:
            with self.subTest(**arguments):
                self.host.forget()
                arguments = dict(dict(declaration=DECLARATION, password="pw"), **arguments)
                result = self.host.run(**arguments)
                self.assertFalse(result.get("failed"), result)
                self.assertEqual(self.host.commands(), commands)
                self.assertEqual(result["command"], commands[-1])
                if not arguments.get("check"):
                    self.assertEqual(self.record()["declaration"], result["explanation"])
                    self.host.run(declaration=DECLARATION, password="pw")  # the next case starts converged

    def test_the_lock_is_held_from_the_record_through_the_configure(self):
        states = os.path.join(self.host.folder, "lock-states")
        self.host.write_tool('case " $* " in *" configure "*) '
                             '{ flock -n $LOCK true && echo free || echo held; } >>%s;; esac' % states)
        self.assertTrue(self.host.run(declaration=DECLARATION)["changed"])
        with open(states, encoding="ascii") as lines:
            self.assertEqual(lines.read(), "held\n")

    def waits_for_lock(self, process):
        inode = os.stat(self.host.applied_file + ".lock").st_ino
        with open("/proc/locks", encoding="ascii") as locks:
            return any("->" in line.split() and str(process.pid) in line.split() and ":%d " % inode in line + " "
                       for line in locks)

    def test_a_run_waits_while_the_other_engine_holds_the_lock(self):
        self.host.run(declaration=DECLARATION)
        self.host.forget()
        arguments = os.path.join(self.host.folder, "second")
        with open(arguments, "w", encoding="utf-8") as out:
            json.dump({"ANSIBLE_MODULE_ARGS": dict(declaration=DECLARATION + ";CVUSER_DOMAIN=B",
                                                   applied_file=self.host.applied_file,
                                                   executable=self.host.tool)}, out)
        lock = os.open(self.host.applied_file + ".lock", os.O_RDWR)
        fcntl.flock(lock, fcntl.LOCK_EX)  # the other engine, between its check and its record
        run = subprocess.Popen([sys.executable, harness.module_file("configure"), arguments],
                               env={"PATH": os.environ["PATH"], "PYTHONPATH": harness.COLLECTIONS,
                                    "LC_ALL": "C.UTF-8"}, stdout=subprocess.PIPE)
        self.addCleanup(run.wait)
        self.addCleanup(run.kill)
        deadline = time.monotonic() + harness.RUN_SECONDS
        while not self.waits_for_lock(run):
            self.assertIsNone(run.poll(), "the run did not wait for the lock")
            self.assertLess(time.monotonic(), deadline, "the run never waited for the lock")
            time.sleep(0.02)
        self.assertEqual(self.host.configure_calls(), [], "configured while the other engine held the lock")
        os.close(lock)
        result = json.loads(run.communicate(timeout=harness.RUN_SECONDS)[0])
        self.assertTrue(result["changed"], result)
        self.assertEqual(len(self.host.configure_calls()), 1)

    def test_a_record_of_the_other_engine_is_believed(self):
        password = "pass-word"
        self.host.run(declaration=DECLARATION, password=password)
        cases = [  # (the record's changes, the password given, changed)
            (dict(password=hash_secret(password.encode(), "pbkdf2_sha256")), password, False),
            (dict(password=hash_secret(password.encode(), "scrypt")), password, False),
            (dict(password=hash_secret(b"other", "pbkdf2_sha256")), password, True),
            (dict(format=1), password, True),  # an older record: nothing applied
            (dict(declaration=[]), password, True),
        ]
        for changes, given, changed in cases:
            with self.subTest(changes=sorted(changes)):
                self.rewrite_record(**changes)
                self.host.forget()
                result = self.host.run(declaration=DECLARATION, password=given)
                self.assertEqual(result["changed"], changed, result)
                self.assertEqual(len(self.host.configure_calls()), int(changed))
                self.assertEqual(self.record()["format"], 2)


class WhatTheOperatorSees(HostCase):
    def test_standard_error_lost_changes_nothing(self):
        self.host.write_tool("exec 2>/dev/null")
        for declaration, changed in ((";FILESYSTEM=STANDARD", True), (DECLARATION, True), (DECLARATION, False)):
            with self.subTest(declaration=declaration):
                self.host.forget()
                result = self.host.run(declaration=declaration)
                self.assertEqual(result["changed"], changed, result)
                self.assertEqual(self.host.received(), declaration.encode() if changed else None)

    @any_tool
    def test_an_answer_without_explanation_fails(self):
        answer = dict(command="check", status=0, status_name="ok", messages=[], uids=[], warnings=[], error=None,
                      encoding="UTF-8")
        with open(self.host.tool, "w", encoding="utf-8") as tool:
            tool.write("#!/bin/sh\ncat >/dev/null\necho '%s'\n" % json.dumps(answer))
        result = self.host.run(declaration=DECLARATION)
        self.assertTrue(result["failed"])
        self.assertIn("no explanation", result["msg"])
        self.assertFalse(os.path.exists(self.host.applied_file))

    def test_a_password_typed_wrongly_is_shown_nowhere(self):
        secret = "dGhpc2lzYXNlY3JldA"
        for declaration in (";FILESYSTEM=STANDARD;CVUSER_PWD:%s==" % secret,
                            "|FILESYSTEM=STANDARD| cvuser_pwd %s=x" % secret,
                            {"FILESYSTEM": "STANDARD", "CVUSER_PWD-" + secret: "x"},
                            {"FILESYSTEM": "STANDARD", "CVUSER_PWD-" + secret: 5},  # a value YAML gave as a number
                            ";FILESYSTEM=STANDARD;\u00adCVUSER_PWD=" + secret,
                            {"FILESYSTEM": "STANDARD", "\u200bCVUSER_PWD": secret}):
            for check in (True, False):
                with self.subTest(declaration=declaration, check=check):
                    result = self.host.run(declaration=declaration, diff=True, check=check)
                    self.assertNotIn(secret.encode(), self.host.last_output)
                    self.assertIn("record 2: mistyped_password", result["warnings"])
                    self.assertIn("record 2: (not shown)", result["diff"]["after"])
                    if not check:
                        with open(self.host.applied_file, "rb") as record:
                            self.assertNotIn(secret.encode(), record.read())

    def test_keys_are_shown_escaped(self):
        result = self.host.run(declaration={"K\x1b[2J\u202e": "v"})
        warning = result["record_warnings"][0]
        self.assertEqual(warning["key"], "K\x1b[2J\u202e")
        self.assertTrue(warning["shown"].startswith("K\\x1b[2J\\u"), warning)
        self.assertEqual(result["warnings"], ["record 1 (%s): unknown_key" % warning["shown"]])

    def test_thousands_of_warnings_are_counted_not_shown(self):
        result = self.host.run(declaration={"UNKNOWN_%d" % number: "v" for number in range(2000)})
        self.assertEqual(len(result["record_warnings"]), 2000)
        self.assertEqual(len(result["warnings"]), 21)
        self.assertEqual(result["warnings"][-1], "... and 1980 more warnings (record_warnings holds them all)")

    def test_diff_marks_a_password_other_than_the_one_applied(self):
        self.host.run(declaration=DECLARATION, password="one")
        for password, mark in (("one", "password: ***\n"), ("two", "password: *** (changed)\n"),
                               (None, "CVUSER_NAME=operator: sets the account's user name\n")):
            with self.subTest(password=password):
                result = self.host.run(declaration=DECLARATION, password=password, check=True, diff=True)
                self.assertTrue(result["diff"]["before"].endswith("password: ***\n"), result["diff"])
                self.assertTrue(result["diff"]["after"].endswith(mark), result["diff"])
                self.assertEqual(result["changed"], password != "one")

    def test_diff_marks_with_reapply_and_with_a_new_declaration(self):
        other = DECLARATION + ";CVUSER_DOMAIN=CORP"
        for declaration, reapply, password, mark in ((DECLARATION, True, "one", "password: ***\n"),
                                                     (DECLARATION, True, "two", "password: *** (changed)\n"),
                                                     (other, False, "one", "password: ***\n"),
                                                     (other, False, "two", "password: *** (changed)\n")):
            with self.subTest(declaration=declaration, reapply=reapply, password=password):
                self.host.run(declaration=DECLARATION, password="one")
                result = self.host.run(declaration=declaration, password=password, reapply=reapply, diff=True)
                self.assertTrue(result["changed"] and not result.get("failed"), result)
                self.assertTrue(result["diff"]["before"].endswith("password: ***\n"), result["diff"])
                self.assertTrue(result["diff"]["after"].endswith(mark), result["diff"])
