"""Running the cvclientcfg tool on the managed host and reading its --json answer."""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import codecs
import json
import locale
import os
import subprocess
import threading

# The package that brings the tool (and, by its dependency, the library), on
# Debian and RPM hosts alike.
TOOL_PACKAGE = "cvclientcfg"


class ToolFailure(Exception):
    """The tool could not be run or gave no answer; the text says why."""

    def __init__(self, message, exit_status=None):
        super(ToolFailure, self).__init__(message)
        self.exit_status = exit_status


def find_executable(module):
    """The tool: a path as given, else the name looked up on PATH."""
    executable = module.params["executable"]
    install = ("install the package %s (Debian or RPM; the role corvane.cvclientcfg.install does)"
               % TOOL_PACKAGE)
    if os.sep in executable:
        if os.path.isfile(executable) and os.access(executable, os.X_OK):
            return executable
        raise ToolFailure("the cvclientcfg tool %s is no executable file: %s" % (executable, install))
    found = module.get_bin_path(executable)
    if found is None:
        raise ToolFailure("the cvclientcfg tool (%s) is not on this host's PATH: %s" % (executable, install))
    return found


def locale_encoding():
    """The encoding of the host's locale, in which the tool passes text to the library.

    Python set its character-type locale from the environment at start, the
    same environment the tool inherits."""
    try:
        return codecs.lookup(locale.nl_langinfo(locale.CODESET)).name
    except LookupError:
        return "utf-8"


def _write_all(descriptor, data):
    try:
        with os.fdopen(descriptor, "wb") as pipe:
            pipe.write(data)
    except BrokenPipeError:
        pass  # the tool stopped before reading it; its exit status tells why


def run_json(executable, arguments, data, secret=None):
    """Runs the tool with --json; returns (exit status, answer, standard error).

    data goes to standard input as it is. secret, when given, reaches the
    tool through a pipe of its own (--password-file /dev/fd/N), so that it
    stands on no command line and standard input still carries the records."""
    command = [executable, "--json"] + list(arguments)
    read_end = write_end = -1
    writer = None
    try:
        if secret is not None:
            read_end, write_end = os.pipe()
            command += ["--password-file", "/dev/fd/%d" % read_end]
        try:
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE,
                                       pass_fds=(read_end,) if read_end >= 0 else ())
        except OSError as error:
            raise ToolFailure("cannot run %s: %s" % (executable, error.strerror))
        if secret is not None:
            os.close(read_end)
            read_end = -1
            # A thread, so that neither pipe can block the other when full.
            writer = threading.Thread(target=_write_all, args=(write_end, secret))
            write_end = -1
            writer.daemon = True
            writer.start()
        out, err = process.communicate(data)
    finally:
        for descriptor in (read_end, write_end):
            if descriptor >= 0:
                os.close(descriptor)
        if writer is not None:
            writer.join()
    errors = err.decode("utf-8", "replace")
    try:
        answer = json.loads(out.decode("utf-8"))
        if not isinstance(answer, dict):
            raise ValueError("not an object")
    except ValueError:
        lines = errors.strip().splitlines()
        raise ToolFailure("cvclientcfg gave no JSON answer (exit status %d)%s"
                          % (process.returncode, (": " + lines[-1]) if lines else ""), process.returncode)
    return process.returncode, answer, errors
