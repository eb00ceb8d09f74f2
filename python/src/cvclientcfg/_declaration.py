"""A declaration as the tool reads it: a declaration string, or records.

Records are joined by the library (joinRecords), which alone decides what
may separate them, so that the package, the tool and every other host choose
alike. A mapping whose records all fit on a line goes to the tool as records
(--records -), which the tool joins in its own process; only a record that
holds a line end is joined here. A declaration string goes as it is
(--file -).
"""
from __future__ import annotations

import errno
from typing import Iterable, List, Mapping, Tuple, Union

from . import _library
from ._encoding import locale_encoding
from ._errors import InvalidArgumentError, InvalidEncodingError

Record = Tuple[str, str]
Declaration = Union[str, Mapping[str, str]]


class SeparatorError(ValueError):
    """Every candidate separator occurs in some record."""


def _checked_records(records: Iterable[Record]) -> List[Record]:
    listed = list(records)
    for key, value in listed:
        if "=" in key:
            raise ValueError("a key holds '=': it would end the key there")
        if "\0" in key or "\0" in value:
            raise ValueError("a record holds a NUL character")
    return listed


def _encoded(pieces: Iterable[str], encoding: str, what: str = "a record") -> List[bytes]:
    try:
        return [piece.encode(encoding) for piece in pieces]
    except UnicodeEncodeError:
        raise InvalidEncodingError("%s cannot be represented in the locale's encoding %s"
                                   % (what, encoding)) from None


def join_records(records: Iterable[Record]) -> str:
    """A declaration of the records, with a separator that occurs in none of
    them, as the library chooses it in the locale's encoding.

    Raises ValueError for a key holding "=" or a record holding NUL,
    InvalidEncodingError for a record the encoding cannot carry, and
    SeparatorError when every character that could separate is taken."""
    listed = _checked_records(records)
    encoding = locale_encoding()
    encoded = _encoded((key + "=" + value for key, value in listed), encoding)
    status, declaration = _library.join_records(_library.load(), encoded)
    if status == errno.ENOSPC:
        raise SeparatorError("every character that could separate the records occurs in one of them")
    if status == errno.EILSEQ:
        raise InvalidEncodingError("the library could not convert a record (EILSEQ)")
    if status != 0 or declaration is None:
        raise ValueError("the library could not join the records (status %d)" % status)
    return declaration.decode(encoding)


def records_of_mapping(records: Mapping[str, str]) -> List[Record]:
    """The items of a mapping as records, refusing what is not text."""
    listed: List[Record] = []
    for key, value in records.items():
        if not isinstance(key, str) or not isinstance(value, str):
            raise TypeError("declaration records must map str keys to str values")
        listed.append((key, value))
    return listed


def as_line_input(text: str) -> str:
    """The text as the tool reads it from a file: it removes one final "\\n" or
    "\\r\\n", so one "\\n" is added, except after a final "\\r", which would
    turn into a "\\r\\n" and be removed with it."""
    return text if text.endswith("\r") else text + "\n"


def _fits_a_line(key: str, value: str) -> bool:
    # The tool reads a record a line and removes its "\n" or "\r\n".
    return "\n" not in key and "\n" not in value and not (key + "=" + value).endswith("\r")


def tool_input(declaration: Declaration, encoding: str) -> Tuple[List[str], bytes]:
    """The tool's input option and the bytes for its standard input.

    Raises InvalidArgumentError for what no declaration can carry (NUL, a key
    holding "=", no free separator), InvalidEncodingError for text the
    encoding cannot carry and TypeError for a declaration of another type."""
    if isinstance(declaration, str):
        if "\0" in declaration:
            raise InvalidArgumentError("the declaration holds a NUL character")
        return ["--file", "-"], _encoded([as_line_input(declaration)], encoding, "the declaration")[0]
    if not isinstance(declaration, Mapping):
        raise TypeError("a declaration is a str or a mapping of str to str, not %s"
                        % type(declaration).__name__)
    records = records_of_mapping(declaration)
    try:
        if all(_fits_a_line(key, value) for key, value in records):
            lines = (key + "=" + value + "\n" for key, value in _checked_records(records))
            return ["--records", "-"], b"".join(_encoded(lines, encoding))
        return ["--file", "-"], _encoded([as_line_input(join_records(records))], encoding)[0]
    except ValueError as error:
        if isinstance(error, InvalidEncodingError):
            raise
        raise InvalidArgumentError(str(error)) from None
