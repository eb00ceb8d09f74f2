"""A declaration as the tool reads it, in UTF-8 (the tool's --utf-8).

A declaration string goes to --file as it is: its first character is the
record separator. A mapping's records go to --records, one KEY=value a
line, and the tool joins them with the separator the library chooses
(joinRecords) in the locale's encoding, which alone decides what may
separate records, so that the package, the tool and every other host
choose alike. The package converts no text itself: a str becomes its UTF-8
bytes, lone surrogates too (which are no characters), so that the tool,
which decodes strictly, is the one to refuse what is not text.
"""
from __future__ import annotations

from typing import List, Mapping, NamedTuple, Union

from ._errors import InvalidArgumentError

Declaration = Union[str, Mapping[str, str]]


class DeclarationInput(NamedTuple):
    option: str  # "--file" or "--records"
    data: bytes


def as_utf8(text: str) -> bytes:
    """The text's UTF-8 bytes; a lone surrogate as the three bytes that the
    tool refuses as no UTF-8, naming where it stands."""
    return text.encode("utf-8", "surrogatepass")


def _records_of_mapping(records: Mapping[str, str]) -> List[str]:
    """The items of a mapping as KEY=value records, refusing what is not text
    and what no record can carry."""
    listed: List[str] = []
    for key, value in records.items():
        if not isinstance(key, str) or not isinstance(value, str):
            raise TypeError("declaration records must map str keys to str values")
        if "=" in key:
            raise InvalidArgumentError("a key holds '=': it would end the key there")
        record = key + "=" + value
        if "\0" in record:
            raise InvalidArgumentError("a record holds a NUL character")
        # One record a line: a line end inside one, or a "\r" before the
        # "\n" that ends it, would be taken as the end of its line.
        if "\n" in record or record.endswith("\r"):
            raise InvalidArgumentError("the record of key %r holds a line end, which a mapping cannot carry; "
                                       "give a declaration string, whose first character separates the records"
                                       % key)
        listed.append(record)
    return listed


def as_line_input(text: str) -> str:
    """The text as the tool reads it from a file: it removes one final "\\n" or
    "\\r\\n", so one "\\n" is added, except after a final "\\r", which would
    turn into a "\\r\\n" and be removed with it."""
    return text if text.endswith("\r") else text + "\n"


def tool_input(declaration: Declaration) -> DeclarationInput:
    """The declaration as the tool's --file or --records input.

    Raises InvalidArgumentError for what no declaration can carry (NUL, a key
    holding "=", a mapping's record holding a line end) and TypeError for a
    declaration of another type."""
    if isinstance(declaration, str):
        if "\0" in declaration:
            raise InvalidArgumentError("the declaration holds a NUL character")
        return DeclarationInput("--file", as_utf8(as_line_input(declaration)))
    if isinstance(declaration, Mapping):
        return DeclarationInput("--records", b"".join(as_utf8(record + "\n")
                                                      for record in _records_of_mapping(declaration)))
    raise TypeError("a declaration is a str or a mapping of str to str, not %s" % type(declaration).__name__)
