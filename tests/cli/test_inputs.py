#!/usr/bin/env python3
"""The inputs and their limits: declaration files, standard input, records,
inputs that cannot be read or never end. Run: see harness.py."""
import errno
import os
import subprocess

from harness import (CLEAN, SECRET, address_space_limit, built, declaration_records, json_result, main, run,
                     sanitized_tool, StandInCase)


class UnreadableInput(StandInCase):
    def test_names_the_file_and_the_reason_and_configures_nothing(self):
        with_nul = self.write_file("with-nul", b";A=1\0;CVUSER_PWD=" + SECRET.encode())
        cases = [(os.path.join(self.folder.name, "missing"), os.strerror(errno.ENOENT)),
                 (self.folder.name, os.strerror(errno.EISDIR)),
                 (with_nul, "NUL")]
        if os.geteuid() != 0:  # root reads any file
            unreadable = self.write_file("unreadable", b";A=1")
            os.chmod(unreadable, 0)
            cases.append((unreadable, os.strerror(errno.EACCES)))
        for command in ("configure", "check"):
            for path, reason in cases:
                with self.subTest(command=command, path=path):
                    result = self.run_with_stand_in([command, "--file", path])
                    self.assertEqual(result.returncode, 3)
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(("'%s'" % path).encode(), result.stderr)
                    self.assertIn(reason.encode(), result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1)
                    self.assertNotIn(SECRET.encode(), result.stderr)
                    self.assertIsNone(self.record())

    def test_a_file_name_with_control_characters_stays_on_one_line(self):
        path = os.path.join(self.folder.name, "two\nlines\x1b[2J")
        result = self.run_with_stand_in(["configure", "--file", path])
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertIn(b"two\\nlines\\x1b[2J'", result.stderr)

    def test_a_nul_on_standard_input_is_refused(self):
        result = self.run_with_stand_in(["configure", "--file", "-"], stdin=b";A=1\0;B=2")
        self.assertEqual(result.returncode, 3)
        self.assertIn(b"standard input", result.stderr)
        self.assertIsNone(self.record())


class Records(StandInCase):
    def test_records_are_joined_with_a_separator_that_none_holds(self):
        cases = [(b"FILESYSTEM=STANDARD\nCVUSER_NAME=op\n", ["FILESYSTEM=STANDARD", "CVUSER_NAME=op"]),
                 (b"A=1;2\r\nB=x|y\n\nC=,\n", ["A=1;2", "B=x|y", "C=,"]),
                 (b"NOTE=a=b", ["NOTE=a=b"]), (b"", [])]
        for content, expected in cases:
            for via in ("file", "stdin"):
                for password in (None, b"p;w|d"):
                    with self.subTest(content=content, via=via, password=password):
                        arguments = ["configure", "--records"]
                        arguments += [self.write_file("records", content)] if via == "file" else ["-"]
                        stdin = content if via == "stdin" else b""
                        if password is not None:
                            arguments += ["--password-file", self.write_file("pw", password)]
                        result = self.run_with_stand_in(arguments, stdin=stdin)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        separator, records = declaration_records(self.record().decode())
                        wanted = expected + ([] if password is None else ["CVUSER_PWD=" + password.decode()])
                        self.assertEqual(records, wanted)
                        self.assertFalse(any(separator in record for record in records))

    def test_records_in_a_missing_file_run_nothing(self):
        result = self.run_with_stand_in(["configure", "--records", os.path.join(self.folder.name, "missing")])
        self.assertEqual(result.returncode, 3)
        self.assertIn(b"missing", result.stderr)
        self.assertIsNone(self.record())


class BoundedInput(StandInCase):
    DECLARATION_MAXIMUM = 256 << 20
    PASSWORD_MAXIMUM = 64 << 10

    def test_an_input_that_never_ends_is_refused_while_it_is_read(self):
        # (options, what pipes into standard input, where else it pipes from)
        for options, maximum in ((["--file", "-"], self.DECLARATION_MAXIMUM),
                                 (["--records", "-"], self.DECLARATION_MAXIMUM),
                                 ([CLEAN, "--password-stdin"], self.PASSWORD_MAXIMUM),
                                 ([CLEAN, "--password-file", "/dev/stdin"], self.PASSWORD_MAXIMUM)):
            with self.subTest(options=options):
                with subprocess.Popen(["yes", "A=1"], stdout=subprocess.PIPE) as endless:
                    result = subprocess.run([built.tool, "--json", "configure"] + options, stdin=endless.stdout,
                                            capture_output=True, timeout=120,
                                            preexec_fn=address_space_limit(4 * self.DECLARATION_MAXIMUM),
                                            env=dict(os.environ, LD_PRELOAD=built.stand_in, LC_ALL="C.UTF-8",
                                                     ASAN_OPTIONS="verify_asan_link_order=0",
                                                     STANDIN_RECORD=self.record_path))
                    endless.kill()
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(b"larger than the maximum of %d bytes" % maximum, result.stderr)
                self.assertIn("maximum", json_result(self, result)["error"])
                self.assertIsNone(self.record())

    def test_an_input_of_the_maximum_is_taken_and_one_byte_more_is_not(self):
        password = b"p" * self.PASSWORD_MAXIMUM
        # The maximum is the content's: a final line end may come on top.
        for content, exit_status in ((password, 0), (password + b"\n", 0), (password + b"\r\n", 0),
                                     (password + b"q", 3), (password + b"q\n", 3), (password + b"\r\r\n", 3)):
            for options in (["--password-stdin"], ["--password-file", self.write_file("pw", content)]):
                with self.subTest(length=len(content), options=options[0]):
                    result = self.run_with_stand_in(["configure", CLEAN] + options, stdin=content)
                    self.assertEqual(result.returncode, exit_status, result.stderr)
                    self.assertEqual(self.record() is not None, exit_status == 0)

    def test_memory_stays_near_the_maximum_with_an_endless_declaration(self):
        import resource
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        with subprocess.Popen(["yes", "A=1"], stdout=subprocess.PIPE) as endless:
            result = subprocess.run([built.tool, "configure", "--records", "-"], stdin=endless.stdout, capture_output=True,
                                    timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"),
                                    preexec_fn=address_space_limit(4 * self.DECLARATION_MAXIMUM))
            endless.kill()
        self.assertEqual(result.returncode, 3, result.stderr)
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        # A sanitizer's shadow memory counts in the resident set: the bound
        # is judged natively only. Else an earlier child may have peaked
        # higher, and there is nothing to learn.
        if peak_kib > before and not sanitized_tool():
            self.assertLess(peak_kib * 1024, 3 * self.DECLARATION_MAXIMUM)

    def test_running_out_of_memory_ends_with_one_line_and_status_6(self):
        if sanitized_tool():
            self.skipTest("a sanitized tool needs more address space than the limit leaves")
        declaration = self.write_file("large", b";NOTE=" + b"x" * (64 << 20))
        for json_option in ([], ["--json"]):
            with self.subTest(json=json_option):
                result = subprocess.run([built.tool] + json_option + ["check", "--file", declaration], capture_output=True,
                                        timeout=120, preexec_fn=address_space_limit(200 << 20),
                                        env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual(result.returncode, 6, result.stderr)
                self.assertEqual(result.stderr, b"cvclientcfg: out of memory\n")
                if json_option:
                    document = json_result(self, result)
                    self.assertEqual((document["command"], document["encoding"], document["error"]),
                                     ("check", "UTF-8", "out of memory"))
                    # The members of every other answer, in their order.
                    self.assertEqual(list(document), list(json_result(self, run(["--json", "check", CLEAN]))))


if __name__ == "__main__":
    main()
