#!/usr/bin/env python3
"""The password prompt at a terminal. Run: see harness.py."""
import fcntl
import os
import select
import termios

from harness import CLEAN, SECRET, main, TerminalCase


class PasswordAtATerminal(TerminalCase):
    """--password-stdin, or a password file that is a terminal, at a
    pseudo-terminal: the prompt, echo off, the line typed."""

    MAXIMUM = 64 << 10

    def test_the_password_is_prompted_for_with_echo_off_and_never_shown(self):
        tool, master, slave = self.start()
        self.assert_prompted(tool, master, slave)
        self.type(tool, master, SECRET.encode() + b"\n")
        result, _ = self.finish(tool, master)
        self.assertEqual(result.returncode, 0, self.shown)
        self.assert_restored(slave)
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())
        self.assertNotIn(SECRET.encode(), self.shown + result.stdout)

    def test_a_typed_or_pasted_line_arrives_whole_up_to_the_maximum(self):
        # (typed, the password that arrives, ICRNL: CR read as a line end)
        cases = [(b"x" * 5000 + b"\n", b"x" * 5000, True),
                 (b"p" * self.MAXIMUM + b"\n", b"p" * self.MAXIMUM, True),
                 (SECRET.encode() + b"\r", SECRET.encode(), True),
                 # stty -icrnl: a CR LF line keeps no CR, also at the maximum.
                 (SECRET.encode() + b"\r\n", SECRET.encode(), False),
                 (b"p" * self.MAXIMUM + b"\r\n", b"p" * self.MAXIMUM, False),
                 # The terminal's kill and erase characters (stty sane).
                 (b"junk\x15ab\x7fc\n", b"ac", True)]
        for typed, password, icrnl in cases:
            with self.subTest(typed=typed[-12:], length=len(typed), icrnl=icrnl):
                tool, master, slave = self.start(icrnl=icrnl)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, typed)
                result, _ = self.finish(tool, master)
                self.assertEqual(result.returncode, 0, self.shown[-300:])
                self.assert_restored(slave)
                self.assertEqual(self.record(), CLEAN.encode() + b";CVUSER_PWD=" + password)

    def test_an_empty_or_too_long_line_is_refused_with_one_line(self):
        cases = [(b"\n", "no password was typed"), (b"\x04", "no password was typed"),
                 (b"p" * (self.MAXIMUM + 1) + b"\n", "larger than the maximum of %d bytes" % self.MAXIMUM),
                 (b"p" * self.MAXIMUM + b"\rp\n", "larger than the maximum of %d bytes" % self.MAXIMUM)]
        for typed, reason in cases:
            with self.subTest(typed=typed[-12:], length=len(typed)):
                tool, master, slave = self.start(icrnl=False)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, typed)
                result, document = self.finish(tool, master)
                self.assertEqual(result.returncode, 3, self.shown[-300:])
                self.assertIn(reason, document["error"])
                self.assertIsNone(document["status"])
                self.assertEqual(self.shown.count(b"cvclientcfg: "), 1, self.shown[-300:])
                self.assert_restored(slave)
                # Nothing of the line is left for whoever reads the terminal next.
                self.assertEqual(select.select([slave], [], [], 0)[0], [])
                self.assertIsNone(self.record())

    def test_a_password_file_that_is_a_terminal_is_read_as_at_the_prompt(self):
        def controlling_terminal():
            # The pseudo-terminal as the tool's own, for /dev/tty.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        for path in ("/dev/tty", "/dev/stdin", "/dev/fd/0"):
            with self.subTest(path=path):
                tool, master, slave = self.start(options=["--password-file", path], preexec_fn=controlling_terminal)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, SECRET.encode() + b"\n")
                result, _ = self.finish(tool, master)
                self.assertEqual(result.returncode, 0, self.shown)
                self.assert_restored(slave)
                self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())
                self.assertNotIn(SECRET.encode(), self.shown)

    def test_from_a_pipe_the_password_is_read_without_a_prompt(self):
        result = self.run_with_stand_in(["configure", CLEAN, "--password-stdin"], stdin=SECRET.encode())
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))


if __name__ == "__main__":
    main()
