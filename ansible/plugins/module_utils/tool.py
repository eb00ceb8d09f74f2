"""Running the cvclientcfg tool on the managed host and reading its --json answer."""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import json
import os
import threading

# The package that brings the tool (and, by its dependency, the library), on
# Debian and RPM hosts alike.
TOOL_PACKAGE = "cvclientcfg"


class ToolFailure(Exception):
    """The tool could not be run or gave no answer; the text says why."""

    def __init__(self, message, exit_status=None):
        super(ToolFailure, self).__init__(message)
        self.exit_status = exit_status


def find_executable(module, skipped_result=None):
    """The tool: a path as given, else the name looked up on PATH.

    Without it, the task fails; in check mode it is skipped instead, with
    skipped_result among its return values: a preview of a host that the
    install role has yet to give the tool has nothing to ask."""
    executable = module.params["executable"]
    install = ("install the package %s (Debian or RPM; the role corvane.cvclientcfg.install does)"
               % TOOL_PACKAGE)
    if os.sep in executable:
        if os.path.isfile(executable) and os.access(executable, os.X_OK):
            return executable
        missing = "the cvclientcfg tool %s is no executable file: %s" % (executable, install)
    else:
        found = module.get_bin_path(executable)
        if found is not None:
            return found
        missing = "the cvclientcfg tool (%s) is not on this host's PATH: %s" % (executable, install)
    if module.check_mode:
        module.exit_json(skipped=True, msg="%s; check mode has no tool to ask" % missing, **(skipped_result or {}))
    raise ToolFailure(missing)


def open_standard_descriptors():
    """Opens each closed descriptor 0, 1 and 2 on /dev/null, as OpenSSH does.

    A host that runs the module with one of them closed (a daemon, cron)
    would otherwise get the next pipe on it: the password pipe would then be
    the tool's standard input or output, and the tool would read its
    password from the declaration or wait on its own output for ever."""
    for descriptor in (0, 1, 2):
        try:
            os.fstat(descriptor)
        except OSError:
            opened = os.open(os.devnull, os.O_RDWR)
            if opened != descriptor:
                os.dup2(opened, descriptor)
                os.close(opened)


def _write_all(descriptor, data):
    try:
        with os.fdopen(descriptor, "wb") as pipe:
            pipe.write(data)
    except BrokenPipeError:
        pass  # the tool stopped before reading it; its exit status tells why


def run_json(module, executable, arguments, data=b"", secret=None, inherited=(), utf_8=True):
    """Runs the tool with --json (and --utf-8, for a run with input) through
    module.run_command; returns (exit status, answer).

    data (UTF-8) is the input that arguments name as "-" (--file - or
    --records -); secret (UTF-8), when given, the password (--password-file).
    Each reaches the tool through a pipe of its own (/dev/fd/N), written by a
    thread of its own: nothing stands on a command line, a text larger than
    a pipe's buffer cannot block while the tool reads the other, and a tool
    that refuses and ends before reading one ends the run with its own
    answer, never with a broken pipe. inherited: descriptors the tool
    inherits (the record's lock, so that it is held for as long as the tool
    lives)."""
    open_standard_descriptors()
    command = [executable, "--json"] + (["--utf-8"] if utf_8 else []) + list(arguments)
    read_ends, writers = [], []

    def close_read_ends(process=None):
        while read_ends:
            os.close(read_ends.pop())

    def pipe_for(text):
        read_end, write_end = os.pipe()
        read_ends.append(read_end)
        writer = threading.Thread(target=_write_all, args=(write_end, text))
        writers.append(writer)
        return read_end

    try:
        if data:
            command[command.index("-")] = "/dev/fd/%d" % pipe_for(data)
        if secret is not None:
            command += ["--password-file", "/dev/fd/%d" % pipe_for(secret)]
        passed = tuple(inherited) + tuple(read_ends)
        for writer in writers:
            writer.start()
        rc, out, err = module.run_command(
            command, binary_data=True, encoding=None, expand_user_and_vars=False,
            pass_fds=passed or None, before_communicate_callback=close_read_ends)
    finally:
        # Also when the tool did not start: the writers then end on EPIPE.
        close_read_ends()
        for writer in writers:
            writer.join()
    try:
        answer = json.loads(out.decode("utf-8"))
        if not isinstance(answer, dict):
            raise ValueError("not an object")
    except ValueError:
        lines = err.decode("utf-8", "replace").strip().splitlines()
        raise ToolFailure("cvclientcfg gave no JSON answer (exit status %d)%s"
                          % (rc, (": " + lines[-1]) if lines else ""), rc)
    return rc, answer


class Tool(object):
    """The tool on the managed host, as module_utils.run asks it."""

    def __init__(self, module, executable):
        self.module = module
        self.executable = executable

    def run(self, arguments, data, secret, inherited):
        return run_json(self.module, self.executable, arguments, data, secret, inherited)

    def lacks_utf_8(self):
        """Whether the tool is one that lacks --utf-8, as its --help tells;
        asked only after a refusal, which it then explains."""
        rc, out, err = self.module.run_command([self.executable, "--help"], binary_data=True, encoding=None,
                                               expand_user_and_vars=False)
        return rc == 0 and b"--utf-8" not in out
