"""Running the cvclientcfg tool on the managed host and reading its --json answer."""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import codecs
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


def run_json(module, executable, arguments, data=b"", secret=None):
    """Runs the tool with --json through module.run_command; returns (exit
    status, answer).

    data goes to standard input as it is. secret, when given, reaches the
    tool through a pipe of its own (--password-file /dev/fd/N), so that it
    stands on no command line and standard input still carries the records."""
    open_standard_descriptors()
    command = [executable, "--json"] + list(arguments)
    ends = {}
    writer = None

    def close_read_end(process=None):
        if "read" in ends:
            os.close(ends.pop("read"))

    try:
        if secret is not None:
            ends["read"], write_end = os.pipe()
            command += ["--password-file", "/dev/fd/%d" % ends["read"]]
            # A thread, so that a password larger than the pipe's buffer
            # cannot block while the tool waits for its standard input.
            writer = threading.Thread(target=_write_all, args=(write_end, secret))
            writer.start()
        rc, out, err = module.run_command(
            command, data=data or None, binary_data=True, encoding=None, expand_user_and_vars=False,
            pass_fds=(ends["read"],) if "read" in ends else None,
            before_communicate_callback=close_read_end)
    finally:
        # Also when the tool did not start: the writer then ends on EPIPE.
        close_read_end()
        if writer is not None:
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


def tool_codec(module, executable):
    """The Python codec of the encoding the tool's library converts text
    with in this environment, from its answer to a dry run that declares
    nothing."""
    answer = run_json(module, executable, ["check", "--records", os.devnull])[1]
    name = answer.get("encoding")
    if not isinstance(name, str):
        raise ToolFailure("cvclientcfg cannot tell the encoding of this host's locale, so text other than "
                          "ASCII cannot be handed to it")
    try:
        return codecs.lookup(name).name
    except LookupError:
        raise ToolFailure("cvclientcfg converts text in the encoding %s, which this host's Python does not know"
                          % name)
