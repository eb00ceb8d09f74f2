"""The result of a configure or check run."""
from __future__ import annotations

import errno
from dataclasses import dataclass, field
from typing import List

# The names every interface of cvclientcfg gives the statuses.
_NAMES = {
    0: "ok",
    1: "agent_failed",
    2: "account_incomplete",
    1321: "missing_group",
    errno.EINVAL: "invalid_argument",
    errno.EILSEQ: "invalid_encoding",
}


def status_name(status: int) -> str:
    """The stable name of a status: "ok", "agent_failed", ..., or "other"."""
    return _NAMES.get(status, "other")


def message_lines(text: str) -> List[str]:
    """The lines of a message text without their line ends, "\n" or "\r\n",
    as the tool's JSON gives them; a last line without a line end is kept whole."""
    *ended, last = text.split("\n")
    lines = [line[:-1] if line.endswith("\r") else line for line in ended]
    if last:
        lines.append(last)
    return lines


@dataclass(frozen=True)
class RecordWarning:
    """A record that does nothing or not what it seems to, as the tool's check
    names it: its position (from 1), its key (empty where the tool does not
    show it) and the kind of warning ("unknown_key", "overridden", ...; new
    kinds may come)."""

    position: int
    key: str
    kind: str


@dataclass(frozen=True)
class Result:
    """What a run gave: the library's exact status, its name, the message lines
    and, from check(), the warnings about the records.

    A nonzero status is a result, not an error: the run reported it."""

    status: int
    name: str
    messages: List[str] = field(default_factory=list)
    warnings: List[RecordWarning] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        return self.status == 0
