"""The result of a configure or check run."""
from __future__ import annotations

from dataclasses import dataclass, field
from typing import List

from . import _library

_STATUS_LIMIT = 2 ** 64  # the library's statuses are unsigned long


def status_name(status: int) -> str:
    """The library's stable name of a status: "ok", "agent_failed", ..., or "other"."""
    if not isinstance(status, int) or isinstance(status, bool):
        raise TypeError("a status is an int, not %s" % type(status).__name__)
    if not 0 <= status < _STATUS_LIMIT:
        return "other"  # no status of the library's
    return _library.status_name(_library.load(), status)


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
    and the tool's warnings about the records.

    A nonzero status is a result, not an error: the run reported it."""

    status: int
    name: str
    messages: List[str] = field(default_factory=list)
    warnings: List[RecordWarning] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        return self.status == 0
