"""The package's one way to run the command-line tool: `cvclientcfg --json
configure|check`, for configure() and check() alike.

The declaration travels on standard input and the password through a pipe of
its own (--password-file /dev/fd/N): neither ever stands on a command line,
where every user of the host could read it. The tool makes itself
undumpable before it reads anything and answers a lack of memory with an
exit status of its own, so a password given to the package never reaches a
core file through the library, and the host gets an exception where the
library, called in the host's own process, would abort it.
"""
from __future__ import annotations

import errno
import fcntl
import json
import os
import shutil
import subprocess
import threading
from typing import Any, Dict, List, Optional, Sequence, Tuple

from ._errors import InvalidArgumentError, InvalidEncodingError, ToolError, ToolNotFoundError
from ._result import RecordWarning, Result, status_name

TOOL_VARIABLE = "CVCLIENTCFG_TOOL"
TOOL_NAME = "cvclientcfg"

# The tool's exit statuses that the package tells apart.
_LIBRARY_RAN = (0, 1)
_INPUT_NOT_TAKEN = 3
_OUT_OF_MEMORY = 6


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


class _PasswordPipe:
    """A pipe for the password whose ends are none of descriptors 0, 1 and 2.

    A host may run with standard input, output or error closed (a daemon, a
    cron job); a new pipe then takes the lowest free descriptor, and in the
    child the tool's standard descriptors are set over it, so that the tool
    would read its password from its own standard input or output."""

    def __init__(self) -> None:
        self.ends: List[int] = []
        try:
            for end in os.pipe():
                self.ends.append(end)
                if end <= 2:
                    self.ends[-1] = fcntl.fcntl(end, fcntl.F_DUPFD_CLOEXEC, 3)
                    os.close(end)
        except BaseException:
            self.close()
            raise

    @property
    def read_end(self) -> int:
        return self.ends[0]

    def take_write_end(self) -> int:
        """The write end, which the caller closes from now on."""
        write_end = self.ends[1]
        self.ends[1] = -1
        return write_end

    def close(self) -> None:
        for index, end in enumerate(self.ends):
            if end >= 0:
                os.close(end)
                self.ends[index] = -1


def _write_all(descriptor: int, data: bytes) -> None:
    try:
        with open(descriptor, "wb", closefd=True) as pipe:
            pipe.write(data)
    except BrokenPipeError:
        pass  # the tool stopped before reading it; its exit status tells why


def _start(arguments: List[str], pass_fds: Sequence[int]) -> "subprocess.Popen[bytes]":
    try:
        return subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, pass_fds=tuple(pass_fds))
    except OSError as error:
        reason = error.strerror or str(error)
        if error.errno == errno.ENOENT and os.path.exists(arguments[0]):
            reason += " (the file exists: the interpreter or loader it names is missing)"
        raise ToolNotFoundError("cannot start the cvclientcfg tool %s: %s" % (arguments[0], reason)) from None


def _run(arguments: List[str], data: bytes, password: Optional[bytes]) -> Tuple[int, bytes, bytes]:
    """Runs the tool to its end; its exit status, standard output and error."""
    pipe = _PasswordPipe() if password is not None else None
    writer = None
    try:
        pass_fds: List[int] = []
        if pipe is not None:
            arguments = arguments + ["--password-file", "/dev/fd/%d" % pipe.read_end]
            pass_fds.append(pipe.read_end)
        process = _start(arguments, pass_fds)
        if pipe is not None and password is not None:
            # A thread, so that neither pipe can block the other when full.
            writer = threading.Thread(target=_write_all, args=(pipe.take_write_end(), password), daemon=True)
            pipe.close()  # the read end is the tool's now
            writer.start()
        try:
            output, errors = process.communicate(data)
        except BaseException:
            # Interrupted (KeyboardInterrupt, a failed write): the tool must
            # not outlive the call that started it.
            process.kill()
            process.wait()
            raise
    finally:
        if pipe is not None:
            pipe.close()
        if writer is not None:
            writer.join()
    return process.returncode, output, errors


def _record_warnings(listed: object) -> List[RecordWarning]:
    """The tool's JSON warnings; every kind is kept, known or not."""
    warnings: List[RecordWarning] = []
    for item in listed if isinstance(listed, list) else []:
        if isinstance(item, dict):
            position = item.get("position")
            warnings.append(RecordWarning(position if isinstance(position, int) else 0,
                                          str(item.get("key") or ""), str(item.get("kind") or "")))
    return warnings


def _answer_of(output: bytes) -> Optional[Dict[str, Any]]:
    try:
        answer = json.loads(output.decode("utf-8"))
    except ValueError:
        return None
    return answer if isinstance(answer, dict) else None


def run_declaration_command(command: str, declaration: bytes, password: Optional[bytes],
                            force: bool) -> Result:
    """`cvclientcfg --json COMMAND --file - [--force] [--password-file ...]` and its Result.

    Raises InvalidArgumentError when the tool could not take the input,
    InvalidEncodingError or InvalidArgumentError for the library's EILSEQ and
    EINVAL, ToolError when the tool failed otherwise (ran out of memory among
    them) and ToolNotFoundError when it cannot be found or started."""
    arguments = [find_tool(), "--json", command, "--file", "-"] + (["--force"] if force else [])
    exit_status, output, errors = _run(arguments, declaration, password)
    answer = _answer_of(output)
    error_lines = errors.decode("utf-8", "replace").strip().splitlines()
    said = (answer or {}).get("error") or (error_lines[-1] if error_lines else None)
    if exit_status < 0:
        raise ToolError("cvclientcfg %s was ended by signal %d" % (command, -exit_status), exit_status)
    if exit_status == _OUT_OF_MEMORY:
        consequence = ("part of the declaration may have been applied" if command == "configure"
                       else "nothing was configured")
        raise ToolError("cvclientcfg %s ran out of memory (exit status 6); %s" % (command, consequence),
                        exit_status)
    if answer is None:
        raise ToolError("cvclientcfg %s gave no JSON answer (exit status %d)%s"
                        % (command, exit_status, (": " + str(said)) if said else ""), exit_status)
    if exit_status == _INPUT_NOT_TAKEN:
        raise InvalidArgumentError(str(said or "the tool could not take the declaration"))
    status = answer.get("status")
    if exit_status not in _LIBRARY_RAN or not isinstance(status, int) or isinstance(status, bool):
        raise ToolError("cvclientcfg %s failed (exit status %d): %s" % (command, exit_status, said), exit_status)
    if status == errno.EILSEQ:
        raise InvalidEncodingError(str(said or "the library could not convert the declaration (EILSEQ)"))
    if status == errno.EINVAL:
        raise InvalidArgumentError(str(said or "the library refused the declaration (EINVAL)"))
    messages = answer.get("messages")
    lines = [str(line) for line in messages] if isinstance(messages, list) else []
    return Result(status, status_name(status), lines, _record_warnings(answer.get("warnings")))
