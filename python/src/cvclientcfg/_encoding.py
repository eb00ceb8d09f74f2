"""The encoding the library converts texts in.

The library decides it at every call, from the environment's locale for
character types and, when that names no locale that can be used, from the
calling thread's current one; getConversionCodeset tells which, so the
package asks the library instead of following the rule itself.
"""
from __future__ import annotations

import codecs
from typing import Dict

from . import _library
from ._errors import CvclientcfgError

_codecs: Dict[bytes, str] = {}


def locale_encoding() -> str:
    """The Python codec name of the library's encoding for a call made now."""
    codeset = _library.conversion_codeset(_library.load())
    if not codeset:
        raise CvclientcfgError("the library could not tell the encoding it converts texts in")
    name = _codecs.get(codeset)
    if name is None:
        try:
            name = codecs.lookup(codeset.decode("ascii", "replace")).name
        except LookupError:
            raise CvclientcfgError("the locale's encoding %r has no Python codec"
                                   % codeset.decode("ascii", "replace")) from None
        _codecs[codeset] = name
    return name
