"""Declaration strings: taking one apart into records and building one.

Records are joined by the library (joinRecords), which alone decides what
may separate them, so that the package, the tool and every other host choose
alike. A declaration's first character is the record separator; a record runs to the
next separator, its key ends at its first "=", and a record without "=" is
passed over. With "=" as the separator the "=" that ends a key separates too,
so keys and values take turns. The split below follows the library's.
"""
from __future__ import annotations

import errno
from typing import Iterable, List, Mapping, Sequence, Tuple

from . import _library
from ._encoding import locale_encoding
from ._errors import InvalidEncodingError

Record = Tuple[str, str]

FORCE_RECORD: Record = ("FORCE_CONFIGURE", "YES")
PASSWORD_KEY = "CVUSER_PWD"

class SeparatorError(ValueError):
    """Every candidate separator occurs in some record."""


def split_records(declaration: str) -> List[Record]:
    """The (key, value) records of a declaration, in order, as the library takes them."""
    if len(declaration) < 2:
        return []
    separator, text = declaration[0], declaration[1:]
    records: List[Record] = []
    cursor, end = 0, len(text)
    while cursor < end:
        if text[cursor] == separator:
            cursor += 1
            continue
        key_end = cursor
        while key_end < end and text[key_end] != "=" and text[key_end] != separator:
            key_end += 1
        if key_end == end:
            break
        if text[key_end] != "=":
            cursor = key_end + 1
            continue
        value_end = text.find(separator, key_end + 1)
        if value_end < 0:
            value_end = end
        records.append((text[cursor:key_end], text[key_end + 1:value_end]))
        cursor = value_end + 1
    return records


def join_records(records: Iterable[Record]) -> str:
    """A declaration of the records, with a separator that occurs in none of
    them, as the library chooses it in the locale's encoding.

    Raises ValueError for a key holding "=" or a record holding NUL,
    InvalidEncodingError for a record the encoding cannot carry, and
    SeparatorError when every character that could separate is taken."""
    listed = list(records)
    for key, _ in listed:
        if "=" in key:
            raise ValueError("a key holds '=': it would end the key there")
    pieces = [key + "=" + value for key, value in listed]
    if any("\0" in piece for piece in pieces):
        raise ValueError("a record holds a NUL character")
    encoding = locale_encoding()
    try:
        encoded = [piece.encode(encoding) for piece in pieces]
    except UnicodeEncodeError:
        raise InvalidEncodingError("a record cannot be represented in the locale's encoding %s"
                                   % encoding) from None
    status, declaration = _library.join_records(_library.load(), encoded)
    if status == errno.ENOSPC:
        raise SeparatorError("every character that could separate the records occurs in one of them")
    if status == errno.EILSEQ:
        raise InvalidEncodingError("the library could not convert a record (EILSEQ)")
    if status != 0 or declaration is None:
        raise ValueError("the library could not join the records (status %d)" % status)
    return declaration.decode(encoding)


def with_records(declaration: str, added: Sequence[Record]) -> str:
    """The declaration with records added last.

    The declaration is kept as it is, and the records appended with its own
    separator, unless that separator occurs in an added record (or is "="):
    then all records are joined anew with a separator that occurs in none.
    """
    if not added:
        return declaration
    pieces = [key + "=" + value for key, value in added]
    if declaration:
        separator = declaration[0]
        if separator != "=" and not any(separator in piece for piece in pieces):
            return declaration + separator + separator.join(pieces)
    return join_records(split_records(declaration) + list(added))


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
