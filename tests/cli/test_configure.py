#!/usr/bin/env python3
"""What reaches the library and what comes back of it: uids, configure
and check with the library and through the stand-in, the force record.
Run: see harness.py."""
import errno
import tempfile
import unittest

from harness import CLEAN, declaration_records, main, run, StandInCase


class Uids(StandInCase):
    def test_prints_the_library_uids_one_a_line(self):
        result = run(["uids"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"FSSTANDARD\n", b""))

    def test_every_uid_of_a_longer_list_gets_its_own_line(self):
        result = self.run_with_stand_in(["uids"], uids="FSSTANDARD\nOTHER")
        self.assertEqual((result.returncode, result.stdout), (0, b"FSSTANDARD\nOTHER\n"))
        self.assertIsNone(self.record())  # no declaration, and every text released

    def test_a_failed_listing_prints_no_uids_and_reports_the_status(self):
        result = self.run_with_stand_in(["uids"], status=errno.EILSEQ, uids="FSSTANDARD")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"status %d" % errno.EILSEQ, result.stderr)
        self.assertIsNone(self.record())


class ConfigureWithTheLibrary(unittest.TestCase):
    # Declarations without records are warned about (EmptyDeclaration).
    DECLARATIONS = [";FILESYSTEM=STANDARD", ";FORCE_CONFIGURE=YES",
                    "|FILESYSTEM=STANDARD|CVUSER_DOMAIN=CORP|CVUSER_NAME=operator",
                    ";;FILESYSTEM=STANDARD;;", "=CVUSER_NAME=a=FILESYSTEM=STANDARD"]

    def test_every_declaration_succeeds_silently_through_each_input(self):
        for command in ("configure", "check"):
            for declaration in self.DECLARATIONS:
                with tempfile.NamedTemporaryFile() as file:
                    file.write(declaration.encode() + b"\n")
                    file.flush()
                    forms = [([command, declaration], b""), ([command, "--file", file.name], b""),
                             ([command, "--file=" + file.name], b""),
                             ([command, "--file", "-"], declaration.encode() + b"\r\n")]
                    for arguments, stdin in forms:
                        with self.subTest(arguments=arguments, stdin=stdin):
                            result = run(arguments, stdin)
                            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_a_declaration_that_is_no_text_in_the_locale_fails_with_eilseq(self):
        for command in ("configure", "check"):
            with self.subTest(command=command):
                result = run([command, "\udcff;FILESYSTEM=STANDARD"])  # byte 0xff
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertIn(b"%s failed with status %d" % (command.encode(), errno.EILSEQ), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1)


class ConfigureThroughTheStandIn(StandInCase):
    def test_the_declaration_reaches_the_library_exactly_with_one_line_end_removed(self):
        cases = [(b";A=1", b";A=1"), (b";A=1\n", b";A=1"), (b";A=1\r\n", b";A=1"),
                 (b";A=1\n\n", b";A=1\n"), (b";A=1\r", b";A=1\r"), (b" ;A=1 \n", b" ;A=1 "),
                 (b"\n", b""), (b"", b""), (b";A=x\ny;B=2\n", b";A=x\ny;B=2")]
        for content, expected in cases:
            for via in ("file", "stdin"):
                with self.subTest(content=content, via=via):
                    if via == "file":
                        result = self.run_with_stand_in(["configure", "--file", self.write_file("d", content)])
                    else:
                        result = self.run_with_stand_in(["configure", "--file", "-"], stdin=content)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.record(), expected)

    def test_an_argument_reaches_the_library_unchanged(self):
        for declaration in [";A=1\n", " ;A = 1 ", "-A=1-B=2"]:
            with self.subTest(declaration=declaration):
                result = self.run_with_stand_in(["configure", "--", declaration])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.record(), declaration.encode())

    def test_the_message_text_is_printed_exactly_as_returned(self):
        for message in ["", "WARN:CLIENTCFG:CVUSER_PWD_MISSING\n",
                        "WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\nWARN:CLIENTCFG:CVUSER_NAME_MISSING\n",
                        "no line end"]:
            with self.subTest(message=message):
                result = self.run_with_stand_in(["configure", CLEAN], message=message)
                self.assertEqual(result.stdout, message.encode())

    def test_exit_status_is_zero_only_for_status_zero_and_names_the_status(self):
        for status in [0, 1, 2, errno.EILSEQ, 255, 256, 512, 1321, 2**32, 2**64 - 1]:
            with self.subTest(status=status):
                result = self.run_with_stand_in(["configure", CLEAN], status=status,
                                                message="WARN:CLIENTCFG:CVUSER_PWD_MISSING\n")
                self.assertEqual(result.stdout, b"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n")
                if status == 0:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"configure failed with status %d" % status, result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1)
                self.assertEqual(self.record(), CLEAN.encode())  # called once, every text released


class Force(StandInCase):
    FORCE = "FORCE_CONFIGURE=YES"

    def test_the_force_record_comes_after_the_records_and_before_the_password(self):
        records = self.write_file("records", b"FILESYSTEM=STANDARD\nCVUSER_NAME=op\n")
        password = self.write_file("pw", b"p_w;Y")
        # (input options, standard input, the records that must arrive)
        cases = [(["--", CLEAN], b"", ["FILESYSTEM=STANDARD", self.FORCE]),
                 (["--", ""], b"", [self.FORCE]),
                 (["--password-file", password, "--", CLEAN], b"", ["FILESYSTEM=STANDARD", self.FORCE, "CVUSER_PWD=p_w;Y"]),
                 (["--records", records, "--password-stdin"], b"pw\n",
                  ["FILESYSTEM=STANDARD", "CVUSER_NAME=op", self.FORCE, "CVUSER_PWD=pw"]),
                 # The separator in the force record: joined again.
                 (["--file", "-"], b"GFILESYSTEM=STANDARDGCVUSER_NAME=op\n",
                  ["FILESYSTEM=STANDARD", "CVUSER_NAME=op", self.FORCE]),
                 (["--", "_FILESYSTEM=STANDARD"], b"", ["FILESYSTEM=STANDARD", self.FORCE]),
                 (["--password-file", password, "--", "YFILESYSTEM=STANDARD"], b"",
                  ["FILES", "STEM=STANDARD", self.FORCE, "CVUSER_PWD=p_w;Y"])]
        for options, stdin, expected in cases:
            with self.subTest(options=options, stdin=stdin):
                result = self.run_with_stand_in(["configure", "--force"] + options, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                separator, received = declaration_records(self.record().decode())
                self.assertEqual(received, expected)
                self.assertFalse(any(separator in record for record in received))
                without = self.run_with_stand_in(["configure"] + options, stdin=stdin)
                self.assertEqual(without.returncode, 0, without.stderr)
                self.assertNotIn(self.FORCE.encode(), self.record())

    def test_check_takes_the_declaration_with_the_force_record_and_uids_refuses_it(self):
        result = run(["check", "--force", "--explain", CLEAN])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"record 2: FORCE_CONFIGURE=YES: ", result.stdout)
        result = run(["uids", "--force"])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--force", result.stderr)


if __name__ == "__main__":
    main()
