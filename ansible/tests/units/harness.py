"""A managed host for the tests: a folder with a recording wrapper of the
tool, and the collection's modules run in it as Ansible runs them."""
import json
import os
import shutil
import stat
import subprocess
import threading
import sys
import tempfile
import unittest

COLLECTIONS = TOOL = STAND_IN = LIBRARY = None
# A module run takes well under a second; a run that hangs (a FIFO read, a
# pipe on a standard descriptor) fails after this many seconds.
RUN_SECONDS = 20
SECRET = "Pa55;w|rd=dGhpc2lzYXNlY3JldA"


def configure(collections, tool, stand_in, library):
    global COLLECTIONS, TOOL, STAND_IN, LIBRARY
    COLLECTIONS, TOOL, STAND_IN, LIBRARY = (os.path.abspath(path) for path in (collections, tool, stand_in,
                                                                              library))


def module_file(name):
    return os.path.join(COLLECTIONS, "ansible_collections", "corvane", "cvclientcfg", "plugins", "modules",
                        name + ".py")


WRAPPER = """#!/bin/sh
printf '%%s\\n' "$*" >>'%(folder)s/calls'
%(before)s
LD_PRELOAD='%(stand_in)s' STANDIN_RECORD='%(folder)s/record' STANDIN_UIDS=FSSTANDARD exec '%(tool)s' "$@"
"""


class Host(object):
    """A temporary folder standing for a managed host: its tool (a wrapper
    that records each call's arguments in calls and runs the built tool with
    the stand-in, which records each declaration that reaches
    configureClient in record) and the module's applied_file."""

    def __init__(self, case, before=""):
        self.folder = tempfile.mkdtemp(prefix="cvclientcfg-host.")
        case.addCleanup(shutil.rmtree, self.folder, True)
        self.case = case
        self.tool = os.path.join(self.folder, "cvclientcfg")
        self.applied_file = os.path.join(self.folder, "state", "applied.json")
        self.write_tool(before)

    def write_tool(self, before=""):
        """before: shell lines run ahead of the tool (with $LOCK, the applied file's lock)."""
        with open(self.tool, "w", encoding="utf-8") as wrapper:
            wrapper.write(WRAPPER % dict(folder=self.folder, stand_in=STAND_IN, tool=TOOL,
                                         before=before.replace("$LOCK", "'%s.lock'" % self.applied_file)))
        os.chmod(self.tool, 0o755)

    def _invocation(self, module, environment, arguments):
        """The arguments file of a run of module, as Ansible writes it, and
        the environment it runs in."""
        if module == "configure":
            arguments.setdefault("applied_file", self.applied_file)
        arguments.setdefault("executable", self.tool)
        descriptor, arguments_file = tempfile.mkstemp(dir=self.folder, prefix="arguments.")
        with os.fdopen(descriptor, "w", encoding="utf-8") as arguments_out:
            json.dump({"ANSIBLE_MODULE_ARGS": arguments}, arguments_out)
        variables = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PYTHONPATH": COLLECTIONS,
                     "LC_ALL": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1"}
        variables.update(environment or {})
        return arguments_file, variables

    def start(self, module="configure", environment=None, prelude="", **arguments):
        """Starts the module as Ansible runs it; returns the process, whose
        standard output is a pipe. prelude: Python run in the module's
        process before it."""
        arguments_file, variables = self._invocation(module, environment, arguments)
        program = ("import runpy, sys\n%s\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n"
                   % prelude)
        return subprocess.Popen([sys.executable, "-c", program, module_file(module), arguments_file],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=variables)

    def run(self, module="configure", check=False, diff=False, environment=None, preexec=None, **arguments):
        """Runs the module once; returns its result (None when it printed none)."""
        arguments.update(_ansible_check_mode=check, _ansible_diff=diff)
        arguments_file, variables = self._invocation(module, environment, arguments)
        run = subprocess.run([sys.executable, module_file(module), arguments_file], capture_output=True,
                             env=variables, preexec_fn=preexec, timeout=RUN_SECONDS, check=False)
        os.unlink(arguments_file)
        self.last_output = run.stdout + run.stderr
        if not run.stdout.strip():
            return None
        try:
            result = json.loads(run.stdout)
        except ValueError:
            self.case.fail("the module printed no JSON: %r" % self.last_output[-2000:])
        # Every record the module writes meets the schema both engines read.
        written = arguments.get("applied_file")
        if module == "configure" and result.get("changed") and not check and os.path.isfile(written):
            with open(written, encoding="utf-8") as record:
                assert_record_valid(self.case, json.load(record))
        return result

    def calls(self):
        """The tool's argument lists, one a call, since the last forget()."""
        try:
            with open(os.path.join(self.folder, "calls"), encoding="utf-8") as calls:
                return calls.read().splitlines()
        except FileNotFoundError:
            return []

    def commands(self):
        """The tool's command (check, configure...) of each call."""
        return [next((word for word in call.split() if not word.startswith("--")), "") for call in self.calls()]

    def configure_calls(self):
        return [call for call, command in zip(self.calls(), self.commands()) if command == "configure"]

    def received(self):
        """The declarations that reached configureClient, as bytes, or None."""
        try:
            with open(os.path.join(self.folder, "record"), "rb") as record:
                return record.read()
        except FileNotFoundError:
            return None

    def forget(self):
        for name in ("calls", "record"):
            try:
                os.unlink(os.path.join(self.folder, name))
            except FileNotFoundError:
                pass


_new_tool = {}


def needs_new_tool(case):
    """Fails a test of a run at once where the built tool lacks the --utf-8
    and the JSON fields that the collection needs: that tool is not this
    tree's."""
    if "answer" not in _new_tool:
        _new_tool["answer"] = b"--utf-8" in subprocess.run([TOOL, "--help"], capture_output=True,
                                                            check=False).stdout
    if not _new_tool["answer"]:
        case.fail("the built tool %s lacks --utf-8, which the collection passes" % TOOL)


def build_locale(case, name, charmap):
    """Builds the locale name (for example de_DE.ISO-8859-1) into a folder of
    the test; returns that folder, for LOCPATH."""
    if shutil.which("localedef") is None:
        raise unittest.SkipTest("localedef is not installed (Debian package locales)")
    folder = tempfile.mkdtemp(prefix="cvclientcfg-locale.")
    case.addCleanup(shutil.rmtree, folder, True)
    source = name.split(".")[0]
    built = subprocess.run(["localedef", "-i", source, "-f", charmap, os.path.join(folder, name)],
                           capture_output=True, check=False)
    case.assertIn(built.returncode, (0, 1), built.stderr)  # 1: warnings only
    return folder


CONTRACT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "contract")


def contract(name):
    """One of the tables the tool and both engines share (tests/contract)."""
    with open(os.path.join(CONTRACT, name), encoding="utf-8") as table:
        return json.load(table)


def record_schema():
    """A validator of docs/applied-record.schema.json (python3-jsonschema)."""
    try:
        import jsonschema
    except ImportError:
        raise unittest.SkipTest("jsonschema is not installed (Debian package python3-jsonschema)")
    with open(os.path.join(CONTRACT, "..", "..", "docs", "applied-record.schema.json"), encoding="utf-8") as schema:
        schema = json.load(schema)
    return jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())


def assert_record_valid(case, record):
    """Fails case unless record (the parsed JSON) meets the record's schema."""
    errors = sorted(record_schema().iter_errors(record), key=str)
    case.assertEqual([error.message for error in errors], [], "the record meets docs/applied-record.schema.json")


class FifoWatch(object):
    """Watches a process (or, with thread, one thread of this process) that
    meets the FIFOs at paths: whether it ever waits in the kernel for a
    FIFO's other end (an open without O_NONBLOCK), as /proc tells; it then
    opens that end itself, so that the waiter goes on and its test fails
    at once instead of waiting for its timeout."""

    def __init__(self, pid, paths, thread=None):
        self.wchan = "/proc/%d/wchan" % pid if thread is None else "/proc/%d/task/%d/wchan" % (pid, thread)
        self.paths, self.waited = list(paths), False
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        if self.paths:
            self.thread.start()
        return self

    def __exit__(self, *exception):
        self.done.set()
        if self.paths:
            self.thread.join()

    def _watch(self):
        while not self.done.wait(0.01):
            try:
                with open(self.wchan) as wchan:
                    waiting = wchan.read() == "wait_for_partner"
            except OSError:
                return  # the process has ended
            if not waiting:
                continue
            self.waited = True
            for path in self.paths:
                try:
                    if stat.S_ISFIFO(os.lstat(path).st_mode):
                        os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass  # not the FIFO it waits on
