#!/usr/bin/env python3
"""Signals: at the password prompt, and the core of a tool killed while it
holds the password. Run: see harness.py."""
import os
import signal
import subprocess
import time

from harness import CLEAN, SECRET, built, main, run, sanitized_tool, StandInCase, TerminalCase, wait_until_asleep


class PromptSignals(TerminalCase):
    """A signal while the tool prompts: the terminal is restored before it
    ends or stops the tool, and a continued tool prompts again."""

    def test_a_signal_that_ends_the_tool_restores_the_terminal_first(self):
        for number in (signal.SIGALRM, signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGQUIT, signal.SIGTERM,
                       signal.SIGUSR1, signal.SIGUSR2, signal.SIGRTMIN):
            with self.subTest(signal=number):
                tool, master, slave = self.start()
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, b"half typed")
                os.kill(tool.pid, number)
                try:
                    self.assertEqual(tool.wait(timeout=self.WAIT), -number)
                except subprocess.TimeoutExpired:
                    self.fail("the signal did not end the tool")
                self.assert_restored(slave)
                self.assertIsNone(self.record())

    def test_a_signal_the_tool_was_started_ignoring_stays_ignored(self):
        tool, master, slave = self.start(preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        self.assert_prompted(tool, master, slave)
        os.kill(tool.pid, signal.SIGHUP)
        self.type(tool, master, SECRET.encode() + b"\n")
        result, _ = self.finish(tool, master)
        self.assertEqual(result.returncode, 0, self.shown)
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())

    def test_a_stop_restores_the_terminal_and_on_continuing_the_prompt_starts_again(self):
        for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=number):
                # A process group of its own, as a shell's job: one that a
                # stop signal stops (the kernel ignores it for an orphaned one).
                tool, master, slave = self.start(preexec_fn=os.setpgrp)
                self.assert_prompted(tool, master, slave)
                self.type(tool, master, b"typed before the stop")
                os.kill(tool.pid, number)
                self.assert_stopped_then_prompted_again(tool, master, slave, number)

    def test_a_stop_at_the_read_loses_nothing_typed_at_the_prompt_after_it(self):
        # The stop lands where the tool reads, and the line typed at the
        # prompt that follows is there before the tool reads again.
        if sanitized_tool():
            self.skipTest("a sanitizer's runtime takes read and write for itself")
        tool, master, slave = self.start(preexec_fn=os.setpgrp, preload=(built.stop_before_read,))
        self.assert_prompted(tool, master, slave)
        self.type(tool, master, b"typed before the stop")
        self.assert_stopped_then_prompted_again(tool, master, slave, signal.SIGTTIN)

    def assert_stopped_then_prompted_again(self, tool, master, slave, number):
        """The tool stops with the terminal restored; continued, it prompts
        again and takes the line typed then."""
        deadline = time.monotonic() + self.WAIT
        status = 0
        while time.monotonic() < deadline:
            pid, status = os.waitpid(tool.pid, os.WUNTRACED | os.WNOHANG)
            if pid != 0:
                break
            time.sleep(0.01)
        self.assertTrue(os.WIFSTOPPED(status), "the tool did not stop")
        self.assertEqual(os.WSTOPSIG(status), number)
        self.assert_restored(slave)
        os.kill(tool.pid, signal.SIGCONT)
        self.assert_prompted(tool, master, slave, times=2)
        self.type(tool, master, SECRET.encode() + b"\n")
        result, _ = self.finish(tool, master)
        self.assertEqual(result.returncode, 0, self.shown)
        self.assert_restored(slave)
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())


class CoreFiles(StandInCase):
    def test_the_process_holding_the_password_cannot_dump_core(self):
        state = os.path.join(self.folder.name, "state")
        for arguments, stdin in ((["configure", CLEAN, "--password-stdin"], SECRET.encode()), (["uids"], b"")):
            with self.subTest(arguments=arguments):
                if os.path.exists(state):
                    os.remove(state)
                result = run(arguments, stdin, {"LD_PRELOAD": built.stand_in, "ASAN_OPTIONS": "verify_asan_link_order=0",
                                                "STANDIN_PROCESS": state})
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(state, encoding="ascii") as file:
                    self.assertEqual(file.read(), "dumpable=0 core=0\n")

    def test_a_tool_killed_while_it_reads_the_password_leaves_no_core(self):
        # Core files allowed and written into the working folder, as far as
        # this process can ask for it; the kernel's core-dumped flag says
        # whether a core was written, wherever the system's pattern sends it.
        def allow_core_files():
            import resource
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        password = self.write_file("pw", SECRET.encode())
        with subprocess.Popen([built.tool, "configure", "--file", "-", "--password-file", password], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.folder.name,
                              preexec_fn=allow_core_files) as tool:
            for _ in range(500):  # until it waits for the declaration, the password read
                with open("/proc/%d/limits" % tool.pid, encoding="ascii") as limits:
                    core_line = [line for line in limits if line.startswith("Max core file size")]
                # Both limits: a sanitizer's runtime lowers the soft one
                # itself before the tool starts.
                if core_line and core_line[0].split()[4:6] == ["0", "0"]:
                    break
                time.sleep(0.01)
            self.assertEqual(core_line[0].split()[4:6], ["0", "0"])
            # Asleep: its one wait is its read of the declaration, which
            # nothing is written to, the password read before it.
            wait_until_asleep(self, tool)
            os.kill(tool.pid, 3)  # SIGQUIT: a core, were one allowed
            _, wait_status = os.waitpid(tool.pid, 0)
            tool.returncode = 0
        self.assertTrue(os.WIFSIGNALED(wait_status))
        self.assertFalse(os.WCOREDUMP(wait_status))
        for name in os.listdir(self.folder.name):
            if name.startswith("core"):
                with open(os.path.join(self.folder.name, name), "rb") as core:
                    self.assertNotIn(SECRET.encode(), core.read())


if __name__ == "__main__":
    main()
