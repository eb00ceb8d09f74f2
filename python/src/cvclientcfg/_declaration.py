"""A declaration as the tool reads it: a declaration string whose first
character is the record separator.

A mapping's records are joined with the separator the library chooses
(joinRecords), which alone decides what may separate records, so that the
package, the tool and every other host choose alike. Its choice depends only
on which characters the records hold, so it is asked with one text holding
each of them once: a few bytes whatever the records' size, so that no call
into the library in the host's own process grows with the declaration.
"""
from __future__ import annotations

import errno
from typing import Iterable, List, Mapping, Set, Union

from . import _library
from ._errors import InvalidArgumentError, InvalidEncodingError

Declaration = Union[str, Mapping[str, str]]


def _encoded(text: str, encoding: str, what: str) -> bytes:
    try:
        return text.encode(encoding)
    except UnicodeEncodeError:
        raise InvalidEncodingError("%s cannot be represented in the locale's encoding %s"
                                   % (what, encoding)) from None


def _separator_for(records: Iterable[str], encoding: str) -> str:
    present: Set[str] = set()
    count = 0
    for record in records:
        present.update(record)
        count += 1
    sample = [_encoded("".join(sorted(present)), encoding, "a record")] if count else []
    status, declaration = _library.join_records(_library.load(), sample)
    if status == errno.ENOSPC:
        raise InvalidArgumentError("every character that could separate the records occurs in one of them")
    if status == errno.EILSEQ:
        raise InvalidEncodingError("the library could not convert a record (EILSEQ)")
    if status != 0 or not declaration:
        raise InvalidArgumentError("the library could not join the records (status %d)" % status)
    return declaration.decode(encoding)[0]


def _records_of_mapping(records: Mapping[str, str]) -> List[str]:
    """The items of a mapping as KEY=value records, refusing what is not text
    and what no record can carry."""
    listed: List[str] = []
    for key, value in records.items():
        if not isinstance(key, str) or not isinstance(value, str):
            raise TypeError("declaration records must map str keys to str values")
        if "=" in key:
            raise InvalidArgumentError("a key holds '=': it would end the key there")
        listed.append(key + "=" + value)
    return listed


def as_line_input(text: str) -> str:
    """The text as the tool reads it from a file: it removes one final "\\n" or
    "\\r\\n", so one "\\n" is added, except after a final "\\r", which would
    turn into a "\\r\\n" and be removed with it."""
    return text if text.endswith("\r") else text + "\n"


def tool_input(declaration: Declaration, encoding: str) -> bytes:
    """The declaration as the bytes of the tool's --file -.

    Raises InvalidArgumentError for what no declaration can carry (NUL, a key
    holding "=", no free separator), InvalidEncodingError for text the
    encoding cannot carry and TypeError for a declaration of another type."""
    if isinstance(declaration, str):
        text, what = declaration, "the declaration"
    elif isinstance(declaration, Mapping):
        records = _records_of_mapping(declaration)
        if any("\0" in record for record in records):
            raise InvalidArgumentError("a record holds a NUL character")
        separator = _separator_for(records, encoding)
        text, what = separator + separator.join(records), "a record"
    else:
        raise TypeError("a declaration is a str or a mapping of str to str, not %s"
                        % type(declaration).__name__)
    if "\0" in text:
        raise InvalidArgumentError("the declaration holds a NUL character")
    return _encoded(as_line_input(text), encoding, what)
