"""The package's one way to run the command-line tool: `cvclientcfg --json
--utf-8 configure|check`, for configure() and check() alike.

The declaration (--file, or a mapping's records one a line: --records) and
the password (--password-file) are files of their own, sealed memory files
the tool reads as /dev/fd/N (_process.py): neither ever stands on a command
line, where every user of the host could read it. Both are UTF-8 (--utf-8):
the tool converts them into the locale's encoding with the C library, as
the library reads text, and refuses what does not come back as itself, so
the package keeps no codec of its own. The tool makes itself undumpable
before it reads anything and answers a lack of memory with an exit status
of its own, so a password given to the package never reaches a core file
through the library, and the host gets an exception where the library,
called in the host's own process, would abort it.
"""
from __future__ import annotations

import errno
import json
import os
import shutil
from typing import Any, Dict, List, Optional

from . import _process
from ._declaration import DeclarationInput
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


def _failure_line(answer: Optional[Dict[str, Any]], errors: bytes) -> Optional[str]:
    """The tool's one line saying why it failed: the answer's error, else the
    last line on its standard error that is no warning about the input."""
    said = (answer or {}).get("error")
    if isinstance(said, str) and said:
        return said
    prefix = TOOL_NAME + ": "
    lines = [line for line in errors.decode("utf-8", "replace").splitlines()
             if line.strip() and not line.startswith(prefix + "warning: ")]
    if not lines:
        return None
    return lines[-1][len(prefix):] if lines[-1].startswith(prefix) else lines[-1]


def _refused(answer: Dict[str, Any], said: Optional[str]) -> Exception:
    """The exception for an input the tool did not take (exit status 3): its
    refusal of text that is no UTF-8, or that the locale's encoding cannot
    carry, names that encoding."""
    if not said:
        return InvalidArgumentError("the tool could not take the declaration")
    codeset = answer.get("encoding")
    if any(isinstance(name, str) and name and name in said for name in ("UTF-8", codeset)):
        return InvalidEncodingError(said)
    return InvalidArgumentError(said)


def _exit_status_of(command: str, answer: Optional[Dict[str, Any]], said: Optional[str]) -> int:
    """The exit status that the tool's answer stands for where the host
    ignores SIGCHLD and the system kept none: with the package's command
    lines, an answer that holds the library's status comes only from a run
    of 0 or 1. Any other answer is not guessed at."""
    status = (answer or {}).get("status")
    if isinstance(status, int) and not isinstance(status, bool):
        return 0 if status == 0 else 1
    raise ToolError("cvclientcfg %s did not run the library, and its exit status is lost: the host ignores "
                    "SIGCHLD%s" % (command, (": " + said) if said else ""), 0)


def run_declaration_command(command: str, declaration: DeclarationInput, password: Optional[bytes],
                            force: bool) -> Result:
    """`cvclientcfg --json --utf-8 COMMAND --file|--records /dev/fd/N [--force]
    [--password-file /dev/fd/M]` and its Result.

    Raises InvalidEncodingError when the tool refused text that the locale's
    encoding cannot carry, InvalidArgumentError when it could not take the
    input otherwise, InvalidEncodingError or InvalidArgumentError for the
    library's EILSEQ and EINVAL, ToolError when the tool failed otherwise
    (ran out of memory among them) and ToolNotFoundError when it cannot be
    found or started."""
    tool = find_tool()
    inputs = [declaration.data] + ([password] if password is not None else [])

    def arguments(paths: List[str]) -> List[str]:
        return ([tool, "--json", "--utf-8", command, declaration.option, paths[0]]
                + (["--force"] if force else []) + (["--password-file", paths[1]] if password is not None else []))

    exit_status, output, errors = _process.run(arguments, inputs)
    answer = _answer_of(output)
    said = _failure_line(answer, errors)
    if exit_status is None:
        exit_status = _exit_status_of(command, answer, said)
    if exit_status < 0:
        raise ToolError("cvclientcfg %s was ended by signal %d" % (command, -exit_status), exit_status)
    if exit_status == _OUT_OF_MEMORY:
        consequence = ("part of the declaration may have been applied" if command == "configure"
                       else "nothing was configured")
        raise ToolError("cvclientcfg %s ran out of memory (exit status 6); %s" % (command, consequence),
                        exit_status)
    if answer is None:
        raise ToolError("cvclientcfg %s gave no JSON answer (exit status %d)%s"
                        % (command, exit_status, (": " + said) if said else ""), exit_status)
    if exit_status == _INPUT_NOT_TAKEN:
        raise _refused(answer, said)
    status = answer.get("status")
    if exit_status not in _LIBRARY_RAN or not isinstance(status, int) or isinstance(status, bool):
        raise ToolError("cvclientcfg %s failed (exit status %d): %s" % (command, exit_status, said), exit_status)
    if status == errno.EILSEQ:
        raise InvalidEncodingError(said or "the library could not convert the declaration (EILSEQ)")
    if status == errno.EINVAL:
        raise InvalidArgumentError(said or "the library refused the declaration (EINVAL)")
    messages = answer.get("messages")
    lines = [str(line) for line in messages] if isinstance(messages, list) else []
    return Result(status, status_name(status), lines, _record_warnings(answer.get("warnings")))
