#!/usr/bin/env python3
"""The standard descriptors: output that cannot be written, descriptors
closed at the start. Run: see harness.py."""
import json
import os
import subprocess
import tempfile
import unittest

from harness import CLEAN, SECRET, built, main, run, sanitized_tool, StandInCase


class LostOutput(unittest.TestCase):
    def test_output_that_cannot_be_written_fails_with_one_line(self):
        cases = [["uids"], ["--help"], ["--version"], ["--json", "uids"], ["--json", "configure", CLEAN],
                 ["check", "--explain", CLEAN]]
        for arguments in cases:
            for target in ("full", "closed"):
                with self.subTest(arguments=arguments, target=target):
                    if target == "full":
                        with open("/dev/full", "wb") as full:
                            result = subprocess.run([built.tool] + arguments, stdout=full, stderr=subprocess.PIPE, timeout=60)
                    else:
                        result = subprocess.run([built.tool] + arguments, stderr=subprocess.PIPE, timeout=60,
                                                preexec_fn=lambda: os.close(1))
                    self.assertEqual(result.returncode, 4, result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertIn(b"standard output", result.stderr)

    def test_output_larger_than_a_pipe_that_cannot_be_written_fails(self):
        # The report is written as it is made, many buffers of it.
        declaration = ";" + ";".join("UNKNOWN_%d=x" % number for number in range(3000))
        for target in ("full", "closed"):
            with self.subTest(target=target):
                if target == "full":
                    with open("/dev/full", "wb") as full:
                        result = subprocess.run([built.tool, "--json", "check", declaration], stdout=full,
                                                stderr=subprocess.PIPE, timeout=60)
                else:
                    result = subprocess.run([built.tool, "--json", "check", declaration], stderr=subprocess.PIPE,
                                            timeout=60, preexec_fn=lambda: os.close(1))
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertIn(b"standard output", result.stderr.splitlines()[-1])

    def test_nothing_to_write_to_a_closed_output_is_no_failure(self):
        result = subprocess.run([built.tool, "configure", CLEAN], stderr=subprocess.PIPE, timeout=60,
                                preexec_fn=lambda: os.close(1))
        self.assertEqual((result.returncode, result.stderr), (0, b""))


    def test_memory_that_runs_out_after_the_close_writes_nothing_more_to_standard_output(self):
        if sanitized_tool():
            self.skipTest("a sanitizer's runtime allocates for itself")
        with tempfile.TemporaryDirectory() as folder:
            aftermath = os.path.join(folder, "aftermath")
            for arguments in (["--json", "check", CLEAN], ["--json", "uids"]):
                with self.subTest(arguments=arguments):
                    result = run(arguments, environment={"LD_PRELOAD": built.failing_close,
                                                         "FAILING_CLOSE_AFTERMATH": aftermath})
                    self.assertEqual((result.returncode, result.stderr), (6, b"cvclientcfg: out of memory\n"))
                    # The report, written whole before the close; nothing after it.
                    self.assertEqual(json.loads(result.stdout)["status"], 0)
                    with open(aftermath, "rb") as written:
                        self.assertEqual(written.read(), b"")


    def test_memory_that_runs_out_while_the_report_is_written_ends_it_there(self):
        if sanitized_tool():
            self.skipTest("a sanitizer's runtime allocates for itself")
        # Far more than one buffer of report, with keys whose shown form is
        # made as it is written.
        declaration = ";" + ";".join("K\u0101%d=x" % number for number in range(3000))
        result = run(["--json", "check", declaration], environment={"LD_PRELOAD": built.failing_close,
                                                                     "FAILING_AFTER_FIRST_WRITE": "1"})
        self.assertEqual(result.returncode, 6, result.stderr[-300:])
        self.assertEqual(result.stderr.splitlines()[-1], b"cvclientcfg: out of memory")
        # The report begun is not followed by another object, nor ended as
        # if it were whole.
        self.assertTrue(result.stdout.startswith(b'{\n  "command": "check"'), result.stdout[:100])
        self.assertFalse(b"out of memory" in result.stdout, result.stdout[-300:])
        with self.assertRaises(ValueError):
            json.loads(result.stdout)


class ClosedStandardDescriptors(StandInCase):
    """Started with descriptor 0, 1 or 2 closed, as a daemon or cron may
    start it."""

    def run_closed(self, descriptor, arguments):
        for path in (self.record_path, self.descriptors_path()):
            if os.path.exists(path):
                os.remove(path)
        return subprocess.run([built.tool] + arguments, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              preexec_fn=lambda: os.close(descriptor),
                              env=dict(os.environ, LD_PRELOAD=built.stand_in, LC_ALL="C.UTF-8",
                                       ASAN_OPTIONS="verify_asan_link_order=0", STANDIN_RECORD=self.record_path,
                                       STANDIN_DESCRIPTORS=self.descriptors_path()))

    def descriptors_path(self):
        return os.path.join(self.folder.name, "descriptors")

    def test_a_file_opened_while_it_runs_never_takes_a_standard_descriptor(self):
        password = self.write_file("pw", SECRET.encode())
        for descriptor in (0, 1, 2):
            for arguments in (["configure", CLEAN, "--password-file", password], ["uids"]):
                with self.subTest(descriptor=descriptor, arguments=arguments[0]):
                    result = self.run_closed(descriptor, arguments)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(self.descriptors_path(), encoding="ascii") as file:
                        number = int(file.read().split()[1])
                    self.assertGreater(number, 2)
                    if arguments[0] == "configure":
                        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())

    def test_a_closed_input_still_cannot_be_read(self):
        # Not an empty declaration: nothing is there to read.
        result = self.run_closed(0, ["configure", "--file", "-"])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stderr, b"cvclientcfg: cannot read standard input: Bad file descriptor\n")
        self.assertIsNone(self.record())


if __name__ == "__main__":
    main()
