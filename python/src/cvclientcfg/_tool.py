"""The dry run through the command-line tool: `cvclientcfg --json check`.

The library's C functions always configure once the pre-check passes, so a
check that must configure nothing goes through the tool, which declares and
pre-checks only. The declaration travels on standard input and the password
through a pipe of its own (--password-file /dev/fd/N): neither ever stands on
a command line, where every user of the host could read it.
"""
from __future__ import annotations

import json
import os
import shutil
import subprocess
import threading
from typing import Any, Dict, List, Optional, Tuple

from ._errors import ToolError, ToolNotFoundError

TOOL_VARIABLE = "CVCLIENTCFG_TOOL"
TOOL_NAME = "cvclientcfg"


def find_tool() -> str:
    named = os.environ.get(TOOL_VARIABLE)
    if named:
        if os.path.isfile(named) and os.access(named, os.X_OK):
            return named
        raise ToolNotFoundError("%s=%s names no executable file; set it to the cvclientcfg "
                                "tool, or unset it to use %s on PATH" % (TOOL_VARIABLE, named, TOOL_NAME))
    found = shutil.which(TOOL_NAME)
    if found is None:
        raise ToolNotFoundError("the cvclientcfg tool is not on PATH and %s is not set; "
                                "set it to the tool's path" % TOOL_VARIABLE)
    return found


def _write_all(descriptor: int, data: bytes) -> None:
    try:
        with open(descriptor, "wb", closefd=True) as pipe:
            pipe.write(data)
    except BrokenPipeError:
        pass  # the tool stopped before reading it; its exit status tells why


def run_check(declaration: bytes, password: Optional[bytes]) -> Dict[str, Any]:
    """Runs the check and returns its JSON object; raises ToolError when the tool failed."""
    arguments: List[str] = [find_tool(), "--json", "check", "--file", "-"]
    pass_fds: Tuple[int, ...] = ()
    writer = None
    read_end = write_end = -1
    try:
        if password is not None:
            read_end, write_end = os.pipe()
            arguments += ["--password-file", "/dev/fd/%d" % read_end]
            pass_fds = (read_end,)
        process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=pass_fds)
        if password is not None:
            os.close(read_end)
            read_end = -1
            # A thread, so that neither pipe can block the other when full.
            writer = threading.Thread(target=_write_all, args=(write_end, password), daemon=True)
            write_end = -1
            writer.start()
        output, errors = process.communicate(declaration)
    finally:
        for descriptor in (read_end, write_end):
            if descriptor >= 0:
                os.close(descriptor)
        if writer is not None:
            writer.join()
    try:
        answer = json.loads(output.decode("utf-8"))
        if not isinstance(answer, dict):
            raise ValueError("not an object")
    except ValueError:
        line = errors.decode("utf-8", "replace").strip().splitlines()
        raise ToolError("cvclientcfg check gave no JSON answer (exit status %d)%s"
                        % (process.returncode, (": " + line[-1]) if line else ""),
                        process.returncode) from None
    answer["exit_status"] = process.returncode
    return answer
