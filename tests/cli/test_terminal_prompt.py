#!/usr/bin/env python3
"""The password prompt of the cvclientcfg tool (--password-stdin at a
terminal) under job control: in a pseudo-terminal that is the controlling
terminal of a session of its own, led by a shell, the tool a job of that
shell. Run as every test file beside it (harness.py, whose programs it
uses; ECHO_STAYS_ON among them keeps the echo on where the tool turns it
off).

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
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import CLEAN, SECRET, built, main  # noqa: E402  (the shared harness)
from job_shell import PROMPT, VSUSP, WAIT, PromptCase, line_editor, sane  # noqa: E402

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
        shell.start(foreground=True, preload=(built.echo_stays_on,), environment={"ECHO_STAYS_ON_AFTER": "1"})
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
                shell.start(foreground=True, preload=(built.echo_stays_on,), environment=environment)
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
               "CVC_WAIT": AFTER_THE_LINE_EDITOR, "CVC_TOOL": built.tool, "CVC_CLEAN": CLEAN,
               "CVC_PRELOAD": built.stand_in, "STANDIN_RECORD": self.record_path, "CVC_OUT": output,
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
    main()
