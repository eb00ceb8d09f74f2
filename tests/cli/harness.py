"""What every test of the cvclientcfg tool as a shell user meets it shares:
the built programs, running the tool, the JSON answer checked against its
schema, the test locales, pseudo-terminals.

Each test_*.py beside this file is one concern and runs as
test_NAME.py TOOL STAND_IN FAILING_CLOSE STOP_BEFORE_READ ECHO_STAYS_ON COUNTER VERSION
[unittest args];
every top-level class there is one CTest test, cli.CLASS (CMakeLists.txt).

TOOL is the built tool. STAND_IN is a shared library that stands in for the
library's C functions when preloaded (tests/support/library_stand_in.c); it
is used only for configure and uids, whose texts it hands out and takes back
itself. FAILING_CLOSE, preloaded, fails the close of standard output and every
allocation after it (tests/support/failing_close.c). STOP_BEFORE_READ,
preloaded, stops the tool at its first read of a terminal and reads what is
typed at a prompt written after the stop (tests/support/stop_before_read.c).
ECHO_STAYS_ON, preloaded, keeps a terminal's echo on where the tool turns it
off (tests/support/echo_stays_on.c). COUNTER, preloaded after STAND_IN,
counts the tool's conversions of one text (conversion_counter.c).
"""
import fcntl
import json
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time
import types
import unittest

import jsonschema  # Debian's python3-jsonschema: these tests run with /usr/bin/python3

# The programs under test, from the command line (main).
built = types.SimpleNamespace(tool=None, stand_in=None, failing_close=None, stop_before_read=None, echo_stays_on=None,
                              conversion_counter=None, version=None)
# The schema is installed with the tool; the source tree keeps it beside the code that writes the report.
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "cvclientcfg", "output", "result.schema.json")
with open(SCHEMA, encoding="utf-8") as schema:
    RESULT_SCHEMA = jsonschema.Draft202012Validator(json.load(schema))
SECRET = "s3cr3t-Pa55"
CLEAN = ";FILESYSTEM=STANDARD"  # a declaration the check finds nothing to warn about
LATIN1 = "en_US.ISO-8859-1"  # a test locale whose encoding is not UTF-8


def main():
    """Runs the tests of the calling file, the programs named first."""
    if len(sys.argv) < 8:
        sys.exit("usage: %s TOOL STAND_IN FAILING_CLOSE STOP_BEFORE_READ ECHO_STAYS_ON COUNTER VERSION "
                 "[unittest arguments]" % sys.argv[0])
    (built.tool, built.stand_in, built.failing_close, built.stop_before_read, built.echo_stays_on,
     built.conversion_counter, built.version) = sys.argv[1:8]
    unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[8:])


def run(arguments, stdin=b"", environment=None):
    env = {key: value for key, value in os.environ.items()
           if key not in ("LC_ALL", "LC_CTYPE", "LANG", "LD_PRELOAD")}
    env["LC_ALL"] = "C.UTF-8"
    env.update(environment or {})
    return subprocess.run([built.tool] + arguments, input=stdin, capture_output=True,
                          env=env, timeout=60)


class StandInCase(unittest.TestCase):
    """Runs the tool with the stand-in preloaded; record() is what reached it."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.record_path = os.path.join(self.folder.name, "record")

    def run_with_stand_in(self, arguments, stdin=b"", status=0, message="", uids="", environment=None):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        return run(arguments, stdin, dict(environment or {}, **{
            "LD_PRELOAD": built.stand_in,
            # A sanitized tool must accept a preload in front of its runtime.
            "ASAN_OPTIONS": "verify_asan_link_order=0",
            "STANDIN_RECORD": self.record_path,
            "STANDIN_STATUS": str(status),
            "STANDIN_MESSAGE": message,
            "STANDIN_UIDS": uids,
        }))

    def record(self):
        """The bytes the stand-in received, or None if it was never called."""
        if not os.path.exists(self.record_path):
            return None
        with open(self.record_path, "rb") as record:
            return record.read()

    def write_file(self, name, content):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as file:
            file.write(content)
        return path


def json_result(case, result):
    """The one JSON object on standard output, validated against the schema and
    against the exit status."""
    text = result.stdout.decode("utf-8")
    document = json.loads(text)
    errors = [error.message for error in RESULT_SCHEMA.iter_errors(document)]
    case.assertEqual(errors, [], text)
    case.assertEqual(document["error"] is not None, result.returncode != 0, text)
    if document["status"] is not None and result.returncode in (0, 1):
        case.assertEqual(result.returncode, 0 if document["status"] == 0 else 1)
    return document


def warnings_of(document):
    return [(warning["position"], warning["kind"], warning["key"]) for warning in document["warnings"]]


def declaration_records(declaration):
    """The separator and the records the library reads from a declaration."""
    separator, body = declaration[:1], declaration[1:]
    return separator, [record for record in body.split(separator) if record] if separator else []


def sanitized_tool():
    """Whether the tool carries a sanitizer runtime, whose shadow memory takes
    more address space than any limit that would test the tool's own use."""
    with open(built.tool, "rb") as tool:
        content = tool.read()
    return b"__asan_init" in content or b"__tsan_init" in content


def address_space_limit(limit):
    """A preexec_fn that bounds the tool's address space, so that a tool that
    reads without bound fails fast instead of filling the machine; none for a
    sanitized tool."""
    if sanitized_tool():
        return None

    def limit_memory():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return limit_memory


def command_line(pid):
    """The command line of a process, or b"" once it is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            return cmdline.read()
    except OSError:
        return b""


def command_lines():
    """The command lines of every process there is (a set: an ended process
    reads as empty, so a caller that keeps what it saw adds, never replaces)."""
    return {command_line(int(entry)) for entry in os.listdir("/proc") if entry.isdigit()}


def process_state(pid):
    """The state of a process as /proc/PID/stat gives it (R running, S asleep
    in the kernel, T stopped, ...), or None once it is gone. The stat file is
    for every user to read, also of a process that made itself undumpable."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            line = stat.read()
    except OSError:
        return None
    # The state follows the command's name in parentheses, which may hold some.
    return line[line.rindex(b")") + 2:].split(b" ", 1)[0].decode("ascii")


def wait_until_asleep(case, process, wait=5):
    """Returns once the process sleeps in the kernel, waiting for something;
    fails at once if it ends first, and after a few seconds at most."""
    deadline = time.monotonic() + wait
    while process_state(process.pid) != "S":
        case.assertIsNone(process.poll(), "the tool ended before it waited")
        case.assertLess(time.monotonic(), deadline, "the tool never waited")
        time.sleep(0.01)


def unread_bytes(pipe):
    """Bytes written into a pipe that its reader has not read yet."""
    return struct.unpack("i", fcntl.ioctl(pipe.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]



def locale_environment(name):
    """The environment that selects a locale generated for the tests
    (CVCLIENTCFG_TEST_LOCALES), or None if it was not generated."""
    locales = os.environ.get("CVCLIENTCFG_TEST_LOCALES", "")
    if not os.path.exists(os.path.join(locales, name)):
        return None
    return {"LC_ALL": name, "LOCPATH": locales}


def latin1_environment(case):
    """The Latin-1 test locale's environment; the test is skipped without it."""
    environment = locale_environment(LATIN1)
    if environment is None:
        case.skipTest("the test locale %s was not generated" % LATIN1)
    return environment


class TerminalCase(StandInCase):
    """Runs the tool with standard input and standard error a
    pseudo-terminal whose other side the test types into and reads. Every
    wait ends when the tool does and after a few seconds at most: a prompt
    that never comes, an echo left on or a tool that does not end fails at
    once, not at the suite's timeout."""

    WAIT = 5  # seconds: far more than a prompt takes, far less than CTest's timeout

    def start(self, options=("--password-stdin",), icrnl=True, preexec_fn=None, preload=()):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        if not icrnl:
            settings = termios.tcgetattr(slave)
            settings[0] &= ~termios.ICRNL
            termios.tcsetattr(slave, termios.TCSANOW, settings)
        self.settings = termios.tcgetattr(slave)
        self.shown = b""
        os.set_blocking(master, False)
        if os.path.exists(self.record_path):
            os.remove(self.record_path)
        tool = subprocess.Popen([built.tool, "--json", "configure", CLEAN] + list(options), stdin=slave, stderr=slave,
                                stdout=subprocess.PIPE, preexec_fn=preexec_fn,
                                env=dict(os.environ, LD_PRELOAD=":".join((built.stand_in,) + preload), LC_ALL="C.UTF-8",
                                         ASAN_OPTIONS="verify_asan_link_order=0", STANDIN_RECORD=self.record_path))
        self.addCleanup(self.end, tool)
        return tool, master, slave

    @staticmethod
    def end(tool):
        if tool.poll() is None:
            tool.kill()
        tool.wait()
        tool.stdout.close()

    def read_shown(self, master):
        try:
            while True:
                self.shown += os.read(master, 65536)
        except (BlockingIOError, OSError):
            pass

    def assert_prompted(self, tool, master, slave, times=1):
        """The prompt, shown the given number of times, with echo already
        off: a key typed once the prompt shows is never echoed."""
        deadline = time.monotonic() + self.WAIT
        while self.shown.count(b"Password: ") < times and tool.poll() is None and time.monotonic() < deadline:
            select.select([master], [], [], 0.05)
            self.read_shown(master)
        self.assertEqual(self.shown.count(b"Password: "), times, self.shown)
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO, "echo is on at the prompt")

    def type(self, tool, master, typed):
        deadline = time.monotonic() + self.WAIT
        while typed and tool.poll() is None and time.monotonic() < deadline:
            select.select([master], [master], [], 0.05)
            self.read_shown(master)
            try:
                typed = typed[os.write(master, typed):]
            except BlockingIOError:
                pass
        self.assertEqual(typed, b"", "the tool stopped reading")

    def finish(self, tool, master):
        try:
            tool.wait(timeout=self.WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the tool did not end after the line was typed")
        self.read_shown(master)
        result = subprocess.CompletedProcess(tool.args, tool.returncode, tool.stdout.read(), b"")
        return result, json_result(self, result)

    def assert_restored(self, slave):
        self.assertEqual(termios.tcgetattr(slave), self.settings, "the terminal's settings were not restored")
