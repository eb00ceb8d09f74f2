#!/usr/bin/env python3
"""The password prompt of the cvclientcfg tool (--password-stdin at a
terminal) under job control: in a pseudo-terminal that is the controlling
terminal of a session of its own, led by a shell, the tool a job of that
shell. Run: test_terminal_prompt.py TOOL STAND_IN ECHO_STAYS_ON
[unittest args].

TOOL and STAND_IN are those of test_cli.py, whose harness this file shares.
ECHO_STAYS_ON, preloaded, keeps the echo on where the tool turns it off
(tests/support/echo_stays_on.c).

Every wait is for a condition (the prompt read on the terminal's other side,
a stop or an end the shell's waitpid reports) and ends after a few seconds
at most: a prompt that never comes or a tool that never stops fails at once,
not at the suite's timeout.
"""
import fcntl
import json
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_cli  # noqa: E402  (the shared harness)
from test_cli import CLEAN, SECRET, StandInCase, json_result  # noqa: E402

ECHO_STAYS_ON = None
WAIT = 5  # seconds: far more than a prompt takes, far less than CTest's timeout
PROMPT = b"Password: "
VSUSP = b"\x1a"  # Ctrl-Z, as stty sane has it


def sane(settings):
    """The settings a terminal has between two commands of a shell without
    a line editor (stty sane with iutf8)."""
    settings = [list(item) if isinstance(item, list) else item for item in settings]
    settings[0] |= termios.ICRNL | 0o40000  # IUTF8, which Python 3.11's termios does not name
    settings[0] &= ~(termios.INLCR | termios.IGNCR)
    settings[3] |= termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN
    settings[6][termios.VERASE] = b"\x7f"
    return settings


def line_editor(settings):
    """The settings bash's line editor holds the terminal in while it reads
    a command: stty -icanon -echo -icrnl."""
    settings = [list(item) if isinstance(item, list) else item for item in settings]
    settings[0] &= ~termios.ICRNL
    settings[3] &= ~(termios.ICANON | termios.ECHO)
    return settings


class JobShell:
    """A forked process that leads a session of its own, with the pseudo-
    terminal as its controlling terminal, and runs the tool as a job-control
    shell does: a process group of its own, started in the background (or
    the foreground); fg gives it the foreground and continues it, back takes
    the foreground back, wait reports its next stop or end (waitpid
    WUNTRACED). Driven over a pipe, one command a line."""

    def __init__(self, case):
        self.case = case
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        self.shown = b""
        commands, self.commands = os.pipe()
        self.answers, answers = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(self.master)
                os.close(self.commands)
                os.close(self.answers)
                self.serve(os.fdopen(commands, "r"), os.fdopen(answers, "w", buffering=1))
            finally:
                os._exit(0)
        os.close(commands)
        os.close(answers)
        self.job = None
        case.addCleanup(self.close)

    # The shell's side.
    def serve(self, commands, answers):
        os.setsid()
        fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
        # As a shell: it moves the foreground from the background.
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        job = None
        for line in commands:
            command = json.loads(line)
            if command[0] == "start":
                _, arguments, environment, output, foreground, ignored, orphaned = command
                if not orphaned:
                    job = self.spawn(arguments, environment, output, foreground, ignored)
                    answers.write(json.dumps(job) + "\n")
                    continue
                # The job's parent leaves before it runs: its process group
                # then has no parent in the session.
                told, tell = os.pipe()
                gone, going = os.pipe()
                if os.fork() == 0:
                    os.close(told)
                    job = self.spawn(arguments, environment, output, foreground, ignored, gone, going)
                    os.write(tell, b"%d" % job)
                    os._exit(0)
                os.close(tell)
                os.close(going)
                os.close(gone)
                job = int(os.read(told, 64))
                os.close(told)
                answers.write(json.dumps(job) + "\n")
            elif command[0] == "fg":
                os.tcsetpgrp(self.slave, job)
                os.killpg(job, signal.SIGCONT)
                answers.write("null\n")
            elif command[0] == "back":
                os.tcsetpgrp(self.slave, os.getpgrp())
                answers.write("null\n")
            elif command[0] == "wait":
                _, status = os.waitpid(job, os.WUNTRACED)
                if os.WIFSTOPPED(status):
                    answer = ["stopped", os.WSTOPSIG(status)]
                elif os.WIFSIGNALED(status):
                    answer = ["killed", os.WTERMSIG(status)]
                else:
                    answer = ["exited", os.WEXITSTATUS(status)]
                answers.write(json.dumps(answer) + "\n")

    def spawn(self, arguments, environment, output, foreground, ignored, gone=None, going=None):
        """The job, started as a process group of its own; with gone, once
        every writer of that pipe has closed it."""
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            if gone is not None:
                os.close(going)
                os.read(gone, 1)
            if foreground:
                os.tcsetpgrp(self.slave, os.getpid())
            for number in range(1, signal.NSIG):
                try:
                    signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
                except (OSError, ValueError):
                    pass
            os.dup2(self.slave, 0)
            os.dup2(self.slave, 2)
            descriptor = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.dup2(descriptor, 1)
            os.execve(arguments[0], arguments, environment)
        try:
            os.setpgid(job, job)
        except PermissionError:
            pass  # the job has run its program: it set its group itself
        if foreground:
            os.tcsetpgrp(self.slave, job)
        return job

    # The test's side.
    def ask(self, *command):
        os.write(self.commands, (json.dumps(command) + "\n").encode())
        answer = b""
        deadline = time.monotonic() + WAIT
        while not answer.endswith(b"\n"):
            ready, _, _ = select.select([self.answers], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                self.case.fail("the shell had no answer to %s; shown: %r" % (command[0], self.shown[-300:]))
            part = os.read(self.answers, 4096)
            if not part:
                self.case.fail("the shell ended")
            answer += part
        return json.loads(answer)

    def start(self, options=("--password-stdin",), foreground=False, ignored=(), preload=(), environment=None,
              orphaned=False):
        self.output = os.path.join(self.case.folder.name, "output")
        env = dict(os.environ, LD_PRELOAD=":".join((test_cli.STAND_IN,) + tuple(preload)), LC_ALL="C.UTF-8",
                   ASAN_OPTIONS="verify_asan_link_order=0", STANDIN_RECORD=self.case.record_path,
                   **(environment or {}))
        self.job = self.ask("start", [test_cli.TOOL, "--json", "configure", CLEAN] + list(options), env,
                            self.output, foreground, list(ignored), orphaned)

    def wait(self):
        self.status = tuple(self.ask("wait"))
        return self.status

    def settings(self):
        return termios.tcgetattr(self.slave)

    def set(self, settings):
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)

    def read_shown(self):
        try:
            while True:
                self.shown += os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            pass

    def assert_prompted(self, times=1):
        """The prompt, shown the given number of times, with echo already
        off: a key typed once the prompt shows is never echoed."""
        deadline = time.monotonic() + WAIT
        while self.shown.count(PROMPT) < times and time.monotonic() < deadline:
            select.select([self.master], [], [], 0.05)
            self.read_shown()
        self.case.assertEqual(self.shown.count(PROMPT), times, self.shown[-300:])
        self.case.assertFalse(self.settings()[3] & termios.ECHO, "echo is on at the prompt")

    def type(self, typed):
        os.write(self.master, typed)

    def resize(self, rows, columns):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def job_status(self):
        """The job's state letter, its pending signals, and how many bytes
        it has read."""
        with open("/proc/%d/status" % self.job) as status:
            fields = dict(line.split(":", 1) for line in status.read().splitlines() if ":" in line)
        with open("/proc/%d/io" % self.job) as io:
            read = int(dict(line.split(": ") for line in io.read().splitlines())["rchar"])
        return fields["State"].split()[0], int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16), read

    def wait_until_gone(self):
        """Until the job, which is no child of the shell, has ended (a
        zombie, or reaped)."""
        deadline = time.monotonic() + WAIT
        while True:
            try:
                with open("/proc/%d/stat" % self.job) as stat:
                    state = stat.read().rsplit(")", 1)[1].split()[0]
            except FileNotFoundError:
                state = "gone"
            if state in ("Z", "gone"):
                return
            if time.monotonic() > deadline:
                self.case.fail("the tool never ended: %r" % self.shown[-300:])
            time.sleep(0.005)

    def wait_until_idle(self, read=0):
        """Until the job sleeps with no signal pending, after reading at
        least read bytes in all: a signal sent to it has been taken."""
        deadline = time.monotonic() + WAIT
        while True:
            state, pending, bytes_read = self.job_status()
            if state == "S" and pending == 0 and bytes_read >= read:
                return
            if time.monotonic() > deadline:
                self.case.fail("the tool never waited again: %s" % state)
            time.sleep(0.005)

    def result(self):
        """The tool's JSON answer, once wait has seen it end."""
        self.read_shown()
        with open(self.output, "rb") as output:
            stdout = output.read()
        self.case.assertEqual(self.status[0], "exited")
        return json_result(self.case, subprocess.CompletedProcess([], self.status[1], stdout, b""))

    def close(self):
        if self.job is not None:
            try:
                os.killpg(self.job, signal.SIGKILL)
            except ProcessLookupError:
                pass
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        for descriptor in (self.master, self.slave, self.commands, self.answers):
            os.close(descriptor)


class PromptCase(StandInCase):
    """The base of every group here, with no tests of its own."""

    def shell(self, settings=sane):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        shell = JobShell(self)
        shell.set(settings(shell.settings()))
        self.found = shell.settings()
        return shell

    def assert_password(self, shell, password, status=("exited", 0)):
        self.assertEqual(shell.wait(), status, shell.shown[-300:])
        shell.read_shown()
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=").encode() + password)
        self.assertNotIn(password, shell.shown)


class PromptInTheBackground(PromptCase):
    def test_it_stops_there_and_prompts_in_the_foreground_with_the_settings_found_then(self):
        # (the settings the shell holds the terminal in while the tool
        # starts: its own, or its line editor's)
        for held in (sane, line_editor):
            with self.subTest(held=held.__name__):
                shell = self.shell()
                shell.set(held(self.found))
                held_settings = shell.settings()
                shell.start()
                # Stopped, as a job that sets its terminal from the background:
                # nothing shown, nothing changed.
                self.assertEqual(shell.wait(), ("stopped", signal.SIGTTOU))
                shell.read_shown()
                self.assertEqual(shell.shown, b"")
                self.assertEqual(shell.settings(), held_settings)
                # A key typed while it is stopped never counts.
                shell.type(b"typed-in-the-background ")
                # fg, as bash does it: its line editor's settings undone first.
                shell.set(self.found)
                shell.ask("fg")
                shell.assert_prompted()
                # Enter sends CR, which ends the line as the terminal's ICRNL says.
                shell.type(SECRET.encode() + b"\r")
                self.assert_password(shell, SECRET.encode())
                self.assertEqual(shell.settings(), self.found, "the terminal's settings were not restored")
                self.assertEqual(shell.shown.count(PROMPT), 1)

    def test_continued_in_the_background_it_stops_again(self):
        shell = self.shell()
        shell.start()
        self.assertEqual(shell.wait(), ("stopped", signal.SIGTTOU))
        os.killpg(shell.job, signal.SIGCONT)  # bg
        self.assertEqual(shell.wait(), ("stopped", signal.SIGTTOU))
        shell.ask("fg")
        shell.assert_prompted()
        shell.type(SECRET.encode() + b"\n")
        self.assert_password(shell, SECRET.encode())

    def test_where_it_cannot_stop_it_refuses_and_reads_nothing(self):
        # SIGTTOU ignored: the kernel would let it change the terminal from
        # the background, under the job in the foreground. An orphaned
        # process group: the kernel stops no job there.
        for ignored, orphaned in (([signal.SIGTTOU], False), ([], True)):
            with self.subTest(ignored=ignored, orphaned=orphaned):
                shell = self.shell()
                shell.start(ignored=ignored, orphaned=orphaned)
                if orphaned:
                    shell.wait_until_gone()
                else:
                    self.assertEqual(shell.wait(), ("exited", 3), shell.shown[-300:])
                shell.read_shown()
                with open(shell.output, "rb") as output:
                    document = json.loads(output.read())
                self.assertIn("in the background", document["error"])
                self.assertIsNone(document["status"])
                self.assertIsNone(self.record())
                self.assertNotIn(PROMPT, shell.shown)
                self.assertEqual(shell.shown.count(b"\n"), 1, shell.shown)
                self.assertEqual(shell.settings(), self.found)


class PromptAcrossAStop(PromptCase):
    def test_ctrl_z_then_fg_reads_the_settings_again_and_the_prompt_starts_again(self):
        shell = self.shell()
        shell.start(foreground=True)
        shell.assert_prompted()
        shell.type(b"half typed")
        shell.type(VSUSP)
        self.assertEqual(shell.wait(), ("stopped", signal.SIGTSTP))
        self.assertEqual(shell.settings(), self.found, "the terminal's settings were not restored at the stop")
        # Meanwhile at the shell: stty erase ^H -icrnl.
        shell.ask("back")
        changed = list(self.found)
        changed[6] = list(changed[6])
        changed[6][termios.VERASE] = b"\b"
        changed[0] &= ~termios.ICRNL
        shell.set(changed)
        self.found = shell.settings()
        shell.ask("fg")
        shell.assert_prompted(times=2)
        # What was typed before the stop is forgotten; the keys are the new
        # ones (^H erases, and CR is no line end: stty -icrnl).
        shell.type(b"pwX\b\rx\n")
        self.assert_password(shell, b"pw\rx")
        self.assertEqual(shell.settings(), self.found, "the settings found after the stop were not restored")

    def test_a_window_resize_keeps_what_was_typed(self):
        shell = self.shell()
        shell.start(foreground=True)
        shell.assert_prompted()
        # Each resize is sent once the tool waits for input, having read
        # what was typed; the next key once it waits again.
        shell.resize(30, 100)
        shell.wait_until_idle()
        read = shell.job_status()[2]
        shell.type(b"half")
        shell.wait_until_idle(read + len(b"half"))
        shell.resize(40, 132)
        shell.wait_until_idle()
        shell.type(b" typed\r")
        self.assert_password(shell, b"half typed")
        self.assertEqual(shell.shown.count(PROMPT), 1)

    def test_an_echo_that_stays_on_after_a_stop_is_refused_rather_than_shown(self):
        shell = self.shell()
        shell.start(foreground=True, preload=(ECHO_STAYS_ON,), environment={"ECHO_STAYS_ON_AFTER": "1"})
        shell.assert_prompted()
        shell.type(b"half typed")
        shell.type(VSUSP)
        self.assertEqual(shell.wait(), ("stopped", signal.SIGTSTP))
        shell.ask("fg")
        self.assertEqual(shell.wait(), ("exited", 3), shell.shown[-300:])
        self.assertIn("its echo cannot be turned off", shell.result()["error"])
        self.assertEqual(shell.shown.count(PROMPT), 1)
        self.assertEqual(shell.settings(), self.found)
        self.assertIsNone(self.record())


class PromptLineEnd(PromptCase):
    def test_one_line_end_follows_the_hidden_line_and_none_comes_without_a_prompt(self):
        # (typed, environment, what the terminal shows from the start, how
        # many lines it shows in all)
        refused = b"cvclientcfg: cannot read the password from the terminal: its echo cannot be turned off\r\n"
        cases = [(SECRET.encode() + b"\r", {}, PROMPT + b"\r\n", 1),
                 (SECRET.encode() + b"\x04", {}, PROMPT + b"\r\n", 1),
                 (b"\r", {}, PROMPT + b"\r\ncvclientcfg: no password was typed", 2),
                 (b"", {"ECHO_STAYS_ON_AFTER": "0"}, refused, 1)]
        for typed, environment, shown, lines in cases:
            with self.subTest(typed=typed, environment=environment):
                shell = self.shell()
                shell.start(foreground=True, preload=(ECHO_STAYS_ON,), environment=environment)
                if typed:
                    shell.assert_prompted()
                    shell.type(typed)
                self.assertEqual(shell.wait()[0], "exited")
                shell.read_shown()
                self.assertTrue(shell.shown.startswith(shown), shell.shown)
                self.assertEqual(shell.shown.count(b"\n"), lines, shell.shown)
                self.assertTrue(shell.shown.endswith(b"\r\n"), shell.shown)


class PromptLineEditing(PromptCase):
    def test_the_line_is_edited_as_the_terminal_edits_it(self):
        # (typed at the prompt, the password; stty sane with iutf8, and
        # the terminal's own line editing gives the same)
        cases = [("S3cret \u00e9\u00e9\x17x\r", "S3cret x"),
                 ("foo b\u00e4r\x17x\r", "foo x"),
                 ("pw\x16\r\r", "pw\r"),
                 ("pw\x16\n\r", "pw\n"),
                 ("\u20ac\U0001F600\x7fx\r", "\u20acx")]
        for typed, password in cases:
            with self.subTest(typed=typed):
                shell = self.shell()
                shell.start(foreground=True)
                shell.assert_prompted()
                shell.type(typed.encode())
                self.assert_password(shell, password.encode())


# The line editor of bash, between two commands, puts the terminal in its
# own settings (-icanon -echo -icrnl); a job started with & meets them. This
# starts the tool once they are there, as a job started with & does.
AFTER_THE_LINE_EDITOR = """import os, sys, termios, time
settings = termios.tcgetattr(0)
while settings[3] & (termios.ICANON | termios.ECHO) or settings[0] & termios.ICRNL:
    time.sleep(0.01)
    settings = termios.tcgetattr(0)
os.execve(sys.argv[1], sys.argv[1:], dict(os.environ, LD_PRELOAD=os.environ["CVC_PRELOAD"]))
"""


class PromptAtBash(PromptCase):
    def test_a_job_started_with_an_ampersand_prompts_once_brought_to_the_foreground(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        os.set_blocking(master, False)
        inputrc = self.write_file("inputrc", b"set enable-bracketed-paste off\n")
        output = os.path.join(self.folder.name, "output")

        def session():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        env = {"PATH": os.environ["PATH"], "HOME": self.folder.name, "TERM": "dumb", "PS1": "bash$ ",
               "INPUTRC": inputrc, "HISTFILE": "/dev/null", "LC_ALL": "C.UTF-8", "CVC_PY": sys.executable,
               "CVC_WAIT": AFTER_THE_LINE_EDITOR, "CVC_TOOL": test_cli.TOOL, "CVC_CLEAN": CLEAN,
               "CVC_PRELOAD": test_cli.STAND_IN, "STANDIN_RECORD": self.record_path, "CVC_OUT": output,
               "CVC_FOLDER": self.folder.name, "ASAN_OPTIONS": "verify_asan_link_order=0"}
        bash = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=slave, stdout=slave, stderr=slave,
                                preexec_fn=session, env=env)
        self.addCleanup(bash.wait)
        self.addCleanup(bash.kill)
        shown = [b""]

        def wait_for(text, times=1):
            deadline = time.monotonic() + WAIT
            while shown[0].count(text) < times and time.monotonic() < deadline:
                select.select([master], [], [], 0.05)
                try:
                    while True:
                        shown[0] += os.read(master, 65536)
                except (BlockingIOError, OSError):
                    pass
            self.assertGreaterEqual(shown[0].count(text), times, shown[0][-400:])

        wait_for(b"bash$ ")
        os.write(master, b'set -b; stty -g > "$CVC_FOLDER/before"\r')
        wait_for(b"bash$ ", 2)
        os.write(master, b'"$CVC_PY" -c "$CVC_WAIT" "$CVC_TOOL" --json configure "$CVC_CLEAN" --password-stdin'
                         b' > "$CVC_OUT" &\r')
        # set -b: bash says so at once when the job stops in the background.
        wait_for(b"Stopped")
        self.assertNotIn(PROMPT, shown[0])
        os.write(master, b"fg\r")
        wait_for(PROMPT)
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO, "echo is on at the prompt")
        os.write(master, SECRET.encode() + b"\r")
        prompts = shown[0].count(b"bash$ ")
        wait_for(b"bash$ ", prompts + 1)
        os.write(master, b'stty -g > "$CVC_FOLDER/after"; exit\r')
        try:
            bash.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.fail("bash did not end: %r" % shown[0][-400:])
        self.assertEqual(self.record(), (CLEAN + ";CVUSER_PWD=" + SECRET).encode())
        self.assertNotIn(SECRET.encode(), shown[0])
        with open(output, "rb") as answer:
            self.assertEqual(json.loads(answer.read())["status"], 0)
        # The tool left the terminal as it found it in the foreground, not
        # in the line editor's settings it met at its start.
        with open(os.path.join(self.folder.name, "before"), "rb") as before, \
                open(os.path.join(self.folder.name, "after"), "rb") as after:
            self.assertEqual(after.read(), before.read())


if __name__ == "__main__":
    test_cli.TOOL, test_cli.STAND_IN, ECHO_STAYS_ON = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
