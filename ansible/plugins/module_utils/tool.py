"""Running the cvclientcfg tool on the managed host and reading its --json answer."""
from __future__ import annotations

import codecs
import json
import locale
import os

# The stable status names of the tool's --json output; also for the
# allowed_statuses option, which takes numbers or names.
STATUS_NAMES = {0: "ok", 1: "agent_failed", 2: "account_incomplete", 1321: "missing_group",
                22: "invalid_argument", 84: "invalid_encoding"}


def status_name(status):
    return STATUS_NAMES.get(status, "other")


def find_executable(module):
    """The tool: a path as given, else the name looked up on PATH."""
    executable = module.params["executable"]
    if os.sep in executable:
        if not (os.path.isfile(executable) and os.access(executable, os.X_OK)):
            module.fail_json(msg="executable %s is no executable file" % executable)
        return executable
    return module.get_bin_path(executable, required=True)


def locale_encoding():
    """The encoding of the host's locale, in which the tool passes text to the library.

    Python set its character-type locale from the environment at start, the
    same environment the tool inherits."""
    try:
        return codecs.lookup(locale.nl_langinfo(locale.CODESET)).name
    except LookupError:
        return "utf-8"


def run_json(module, arguments, data=None):
    """Runs the tool with --json; returns (exit status, answer, standard error).

    data goes to standard input as it is (no line end added)."""
    rc, out, err = module.run_command([find_executable(module), "--json"] + arguments,
                                      data=data, binary_data=True, encoding=None)
    try:
        answer = json.loads(out.decode("utf-8"))
        if not isinstance(answer, dict):
            raise ValueError("not an object")
    except ValueError:
        module.fail_json(msg="cvclientcfg gave no JSON answer (exit status %d): %s"
                         % (rc, err.decode("utf-8", "replace").strip()), rc=rc)
    return rc, answer, err.decode("utf-8", "replace")
