"""A shell with job control on a pseudo-terminal, for the tests of the
tool's password prompt (test_terminal_prompt.py): a forked process that
leads a session of its own and runs the tool as one of its jobs.
"""
import fcntl
import json
import os
import select
import signal
import struct
import subprocess
import termios
import time

from harness import CLEAN, StandInCase, built, json_result  # noqa: E402,F401  (the shared harness)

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
        env = dict(os.environ, LD_PRELOAD=":".join((built.stand_in,) + tuple(preload)), LC_ALL="C.UTF-8",
                   ASAN_OPTIONS="verify_asan_link_order=0", STANDIN_RECORD=self.case.record_path,
                   **(environment or {}))
        self.job = self.ask("start", [built.tool, "--json", "configure", CLEAN] + list(options), env,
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
