#!/usr/bin/env python3
"""Password sources and what becomes of a password: in the declaration,
apart from it (--password-file, --password-stdin), empty, typed wrongly,
in the process list. Run: see harness.py."""
import errno
import os
import subprocess
import time
import uuid

from harness import (CLEAN, SECRET, built, command_line, command_lines, declaration_records, json_result, main, run,
                     StandInCase, unread_bytes, warnings_of)


class Password(StandInCase):
    WITH_PASSWORD = [";CVUSER_PWD=" + SECRET, "|CVUSER_NAME=op|CVUSER_PWD=" + SECRET + "|",
                     "=CVUSER_PWD=" + SECRET]
    # A password record typed wrongly is warned about too (PasswordInArgument).
    WITHOUT_PASSWORD = [";CVUSER_NAME=" + SECRET, ";CVUSER_PW=" + SECRET, ";CVUSER_NAME=CVUSER_PWD"]

    def assert_secret_hidden(self, result):
        self.assertNotIn(SECRET.encode(), result.stdout)
        self.assertNotIn(SECRET.encode(), result.stderr)

    def test_an_argument_with_a_password_is_warned_about_and_still_runs(self):
        for command in ("configure", "check"):
            for declaration in self.WITH_PASSWORD:
                with self.subTest(command=command, declaration=declaration):
                    result = run([command, declaration])
                    self.assertEqual(result.returncode, 0)
                    self.assertIn(b"CVUSER_PWD", result.stderr)
                    self.assertIn(b"--password-stdin", result.stderr)
                    self.assert_secret_hidden(result)

    def test_no_warning_without_a_password_record_or_on_standard_input(self):
        for declaration in self.WITHOUT_PASSWORD:
            with self.subTest(declaration=declaration):
                result = run(["configure", declaration])
                self.assertEqual(result.returncode, 0)
                self.assertNotIn(b"process list", result.stderr)
                self.assert_secret_hidden(result)
        for declaration in self.WITH_PASSWORD:
            with self.subTest(stdin=declaration):
                result = run(["configure", "--file", "-"], declaration.encode())
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_the_password_reaches_the_library_but_no_output(self):
        result = self.run_with_stand_in(["configure", "--file", "-"], stdin=(";CVUSER_PWD=%s\n" % SECRET).encode(),
                                        status=2, message="WARN:CLIENTCFG:CVUSER_NAME_MISSING\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.record(), (";CVUSER_PWD=%s" % SECRET).encode())
        self.assert_secret_hidden(result)

    def test_wrong_usage_does_not_repeat_the_password(self):
        declaration = ";CVUSER_PWD=" + SECRET
        for arguments in ([declaration], ["confgure", declaration], ["configure", declaration, declaration],
                          ["configure", "-" + SECRET], ["uids", declaration]):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, 2)
                self.assert_secret_hidden(result)


class PasswordApart(StandInCase):
    # (password as given, the password the library must receive)
    PASSWORDS = [(SECRET, SECRET), (SECRET + "\n", SECRET), (SECRET + "\r\n", SECRET), (SECRET + "\n\n", SECRET + "\n"),
                 ("\r", "\r"), ("\t", "\t"), (" a;b|c ", " a;b|c "), ("=;=", "=;=")]

    def passes(self, arguments, password, stdin_password):
        if stdin_password:
            return self.run_with_stand_in(arguments + ["--password-stdin"], stdin=password)
        return self.run_with_stand_in(arguments + ["--password-file", self.write_file("pw", password)])

    def test_the_password_arrives_whole_as_the_last_record_and_nowhere_else(self):
        for declaration in [";CVUSER_DOMAIN=C;CVUSER_NAME=op", "|CVUSER_NAME=op", "", ";", ";CVUSER_PWD=old"]:
            for given, expected in self.PASSWORDS:
                for stdin_password in (False, True):
                    with self.subTest(declaration=declaration, password=given, stdin=stdin_password):
                        result = self.passes(["configure", "--json", "--file", self.write_file("d", declaration.encode())],
                                             given.encode(), stdin_password)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        json_result(self, result)
                        received = self.record().decode()
                        separator, records = declaration_records(received)
                        self.assertEqual(records[-1], "CVUSER_PWD=" + expected)
                        self.assertEqual(records[:-1], declaration_records(declaration)[1])
                        if expected:
                            self.assertNotIn(expected.encode(), result.stdout + result.stderr)
                        self.assertNotIn(b"process list", result.stderr)

    def test_a_password_holding_every_ascii_character_a_line_can_arrives_whole(self):
        # Beyond ASCII where the encoding has more; else the line end, which
        # no line of a password file holds.
        password = bytes(byte for byte in range(1, 128) if byte != ord("\n"))
        for locale, separator in (("C.UTF-8", "\x80"), ("C", "\n")):
            for stdin_password in (False, True):
                with self.subTest(locale=locale, stdin=stdin_password):
                    arguments = ["configure", "--json", CLEAN]
                    given = arguments + (["--password-stdin"] if stdin_password else
                                         ["--password-file", self.write_file("pw", password)])
                    result = self.run_with_stand_in(given, stdin=password if stdin_password else b"",
                                                    environment={"LC_ALL": locale})
                    self.assertEqual(result.returncode, 0, result.stderr)
                    json_result(self, result)
                    received = self.record().decode("utf-8" if locale == "C.UTF-8" else "ascii")
                    self.assertEqual(received[0], separator)
                    self.assertEqual(received.split(separator)[1:], ["FILESYSTEM=STANDARD",
                                                                     "CVUSER_PWD=" + password.decode("ascii")])

    def test_unreadable_passwords_run_nothing_and_name_no_file(self):
        cases = [(["--password-file", os.path.join(self.folder.name, SECRET)], b""),
                 (["--password-file", "/dev/zero"], b""),
                 (["--password-file", self.write_file("nul", SECRET.encode() + b"\0x")], b""),
                 (["--password-stdin"], SECRET.encode() + b"\0x")]
        for arguments, stdin in cases:
            with self.subTest(arguments=arguments):
                result = self.run_with_stand_in(["configure", CLEAN, "--json"] + arguments, stdin=stdin)
                self.assertEqual(result.returncode, 3)
                self.assertIn(b"password", result.stderr)
                self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)
                json_result(self, result)
                self.assertIsNone(self.record())

    def test_an_empty_password_is_refused_and_nothing_runs(self):
        # An unset variable piped in, a wrong file: never the empty password.
        # CVUSER_PWD= in the declaration stays the way to set that one.
        empty = [(["--password-stdin"], b""), (["--password-stdin"], b"\n"), (["--password-stdin"], b"\r\n"),
                 (["--password-file", "/dev/null"], b""), (["--password-file", self.write_file("empty", b"")], b""),
                 (["--password-file", self.write_file("line", b"\n")], b"")]
        for command in ("configure", "check"):
            for options, stdin in empty:
                for declaration in (["--", CLEAN], ["--records", self.write_file("records", b"FILESYSTEM=STANDARD")]):
                    with self.subTest(command=command, options=options, stdin=stdin, declaration=declaration[0]):
                        result = self.run_with_stand_in(["--json", command] + options + declaration, stdin=stdin)
                        self.assertEqual(result.returncode, 3, result.stderr)
                        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                        self.assertIn(b"empty password is refused", result.stderr)
                        document = json_result(self, result)
                        self.assertIn("empty password is refused", document["error"])
                        self.assertIsNone(document["status"])
                        self.assertIsNone(self.record())

    def test_the_password_is_on_no_command_line_while_the_tool_runs(self):
        # A password of this test alone: other tests put SECRET on their own
        # command lines, and they may run at the same time.
        password = ("apart-%s" % uuid.uuid4().hex).encode()
        with subprocess.Popen([built.tool, "configure", ";CVUSER_NAME=op", "--password-stdin"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as tool:
            # Just after the start the tool's command line is still empty.
            for _ in range(500):
                if b"--password-stdin" in command_line(tool.pid):
                    break
                time.sleep(0.01)
            self.assertIn(b"--password-stdin", command_line(tool.pid))
            seen = command_lines()
            # The password in the tool's hands: written, read (the pipe is
            # empty again), standard input still open.
            tool.stdin.write(password + b"\n")
            tool.stdin.flush()
            for _ in range(500):
                if unread_bytes(tool.stdin) == 0:
                    break
                time.sleep(0.01)
            self.assertEqual(unread_bytes(tool.stdin), 0, "the tool never read its standard input")
            seen |= command_lines()
            # And through the run, until the tool has ended (its few lines of
            # output fit the pipes, so it does not wait for them to be read).
            tool.stdin.close()
            deadline = time.monotonic() + 60
            while tool.poll() is None and time.monotonic() < deadline:
                seen |= command_lines()
            stdout, stderr = tool.stdout.read(), tool.stderr.read()
            tool.wait(timeout=1)
        self.assertEqual(tool.returncode, 0, stderr)
        self.assertEqual([line for line in seen if password in line], [])
        self.assertNotIn(password, stdout + stderr)


class EmptyPassword(StandInCase):
    # (option, input, the empty password record's position)
    CASES = [("--records", b"CVUSER_NAME=op\nCVUSER_PWD=\n", 2), ("--file", b";CVUSER_PWD=\n", 1),
             ("--file", b"|CVUSER_PWD=|FILESYSTEM=STANDARD|", 1)]

    def test_written_in_an_input_it_is_applied_with_a_warning(self):
        for option, content, position in self.CASES:
            with self.subTest(option=option, content=content):
                path = self.write_file("input", content)
                result = self.run_with_stand_in(["--json", "configure", option, path])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(warnings_of(json_result(self, result)), [(position, "empty_password", "CVUSER_PWD")])
                self.assertIn(b"CVUSER_PWD=", self.record())
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(b"record %d (key 'CVUSER_PWD'): the password is empty" % position, result.stderr)


class MistypedPassword(StandInCase):
    # A record that begins as the password record's and goes on with anything
    # but "=" holds the password in its key: never shown, named by position.
    HEAD, TAIL = SECRET[:5], SECRET[5:]
    # (records a line, for --records; the warnings as (position, kind, key))
    RECORDS = [
        (["CVUSER_PWD:" + SECRET + "=="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD " + SECRET + "=x"], [(1, "mistyped_password", "")]),
        (["cvuser_pwd:" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD-" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD" + SECRET + "="], [(1, "mistyped_password", "")]),
        ([" \tCvUsEr_PwD :" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["\u00a0CVUSER_PWD:" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD\u3000" + SECRET + "="], [(1, "mistyped_password", "")]),
        (["CVUSER_PWD:" + SECRET], [(1, "mistyped_password", "")]),
        (["CVUSER_NAME=op", "CVUSER_PWD:" + SECRET + "=", "FILESYSTEM=STANDARD"], [(2, "mistyped_password", "")]),
        # The password key in other letter case, or with blanks around it,
        # then "=": the password typed wrongly too, its value never shown.
        (["cvuser_pwd=" + SECRET], [(1, "mistyped_password", "")]),
        ([" CVUSER_PWD =" + SECRET], [(1, "mistyped_password", "")]),
        (["CVUSER_PW:" + SECRET + "="], [(1, "unknown_key", "CVUSER_PW:" + SECRET)]),
    ]
    # (declaration, its warnings): the separator typed in place of "=", or
    # inside the mistyped key, makes the password the next record's key.
    DECLARATIONS = [
        (";CVUSER_NAME=op;CVUSER_PWD;" + SECRET + "==", [(2, "mistyped_password", ""), (3, "unknown_key", "")]),
        (";CVUSER_PWD:" + HEAD + ";" + TAIL + "=", [(1, "mistyped_password", ""), (2, "unknown_key", "")]),
        ("|cvuser_pwd |" + SECRET + "=x|FILESYSTEM=STANDARD",
         [(1, "mistyped_password", ""), (2, "unknown_key", "")]),
        (";CVUSER_PWD:" + HEAD + ";" + TAIL, [(1, "mistyped_password", ""), (2, "no_equals", "")]),
        # A record that does something after it is shown as ever.
        (";CVUSER_PWD;" + SECRET + "=;CVUSER_NAME=op;NOTE=1",
         [(1, "mistyped_password", ""), (2, "unknown_key", ""), (4, "unknown_key", "")]),
    ]

    def assert_hidden(self, result):
        for part in (self.HEAD, self.TAIL):
            self.assertNotIn(part.encode(), result.stdout + result.stderr)

    def check_every_channel(self, arguments, expected):
        shows_secret = any(SECRET in key for _, _, key in expected)
        result = self.run_with_stand_in(["--json", "--explain", "check"] + arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(warnings_of(json_result(self, result)), expected)
        lines = result.stderr.decode().splitlines()
        for position, kind, _ in expected:
            if kind == "mistyped_password":
                self.assertIn("cvclientcfg: warning: record %d (not shown: it may hold a password) looks like a "
                              "password record typed wrongly (it begins as CVUSER_PWD but is not CVUSER_PWD "
                              "followed by \"=\"); it sets no password" % position, lines)
                self.assertIn("record %d: (not shown: it may hold a password): nothing: a password record typed "
                              "wrongly" % position, lines)
        if not shows_secret:
            self.assert_hidden(result)
        result = self.run_with_stand_in(["configure"] + arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        if not shows_secret:
            self.assert_hidden(result)
        self.assertEqual(self.run_with_stand_in(["--strict", "configure"] + arguments).returncode, 5)
        self.assertIsNone(self.record())

    def test_in_records_it_is_named_by_position_only(self):
        for records, expected in self.RECORDS:
            with self.subTest(records=records):
                content = "".join(record + "\n" for record in records).encode()
                self.check_every_channel(["--records", self.write_file("records", content)], expected)

    def test_in_a_declaration_it_and_the_records_it_runs_into_are_named_by_position_only(self):
        for declaration, expected in self.DECLARATIONS:
            with self.subTest(declaration=declaration):
                self.check_every_channel(["--file", self.write_file("declaration", declaration.encode())], expected)


class PasswordInArgument(StandInCase):
    """A declaration given as an argument is in the process list, for every
    user of the host to read: a password in it, in a password record or in
    one typed wrongly, is warned about, before the records' own warnings."""
    UNREADABLE = os.fsdecode(b"\xff")  # no text in UTF-8: the declaration cannot be split
    # (declaration, the warning as (position, key), or None)
    CASES = [
        (";CVUSER_PWD=" + SECRET, (1, "CVUSER_PWD")),
        (";CVUSER_NAME=op;CVUSER_PWD=" + SECRET, (2, "CVUSER_PWD")),
        # Typed wrongly, its key may hold the password: named by position only.
        (";CVUSER_PWD:" + SECRET + "=", (1, "")),
        (";CVUSER_NAME=op;\u00a0cVuSeR_pWd " + SECRET + "=x", (2, "")),
        (";CVUSER_PWD;" + SECRET + "=", (1, "")),
        (";CVUSER_PWD:" + SECRET + "=;CVUSER_PWD=" + SECRET, (1, "")),
        (";CVUSER_PWD=" + SECRET + ";CVUSER_PWD:" + SECRET + "=", (1, "CVUSER_PWD")),
        (UNREADABLE + ";CVUSER_PWD=" + SECRET, (0, "")),
        (UNREADABLE + ";cvuser_pwd:" + SECRET, (0, "")),
        (CLEAN, None),
        (";CVUSER_PW:x=", None),
        (";CVUSER_NAME=CVUSER_PWD:x", None),
        (UNREADABLE + ";CVUSER_NAME=op", None),
    ]

    def test_a_password_or_one_typed_wrongly_is_warned_about_and_never_shown(self):
        for declaration, expected in self.CASES:
            for command in ("check", "configure"):
                with self.subTest(declaration=declaration, command=command):
                    # The library refuses what is no text, as the stand-in is told to.
                    status = errno.EILSEQ if declaration.startswith(self.UNREADABLE) else 0
                    result = self.run_with_stand_in(["--json", command, "--", declaration], status=status)
                    warnings = warnings_of(json_result(self, result))
                    found = [(position, key) for position, kind, key in warnings if kind == "password_in_argument"]
                    self.assertEqual(found, [expected] if expected else [])
                    if expected:
                        self.assertEqual(warnings[0][1], "password_in_argument")
                    self.assertEqual(b"process list" in result.stderr, expected is not None, result.stderr)
                    self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)
            with self.subTest(declaration=declaration, given="--file"):
                path = self.write_file("declaration", os.fsencode(declaration))
                result = self.run_with_stand_in(["--json", "check", "--file", path], status=status)
                self.assertNotIn("password_in_argument", [kind for _, kind, _ in warnings_of(json_result(self, result))])


if __name__ == "__main__":
    main()
