"""The encoding the library converts texts in.

The library reads the environment's locale for character types at every call
(LC_ALL, else LC_CTYPE, else LANG, else C) and falls back to the calling
thread's current locale when the one named is not installed. The same answer
is found here without touching the process locale: glibc's newlocale() builds
a private locale object from the environment, nl_langinfo_l() reads its
codeset, freelocale() drops it. Python's own locale module could only learn
it by calling setlocale(), which would change the locale of every thread.
"""
from __future__ import annotations

import codecs
import ctypes
import locale
import os
from typing import Dict, Optional, Tuple

from ._errors import CvclientcfgError

_LC_CTYPE_MASK = 1 << locale.LC_CTYPE
_CODESET = locale.CODESET
_cache: Dict[Tuple[Optional[str], ...], str] = {}


def _libc() -> ctypes.CDLL:
    libc = ctypes.CDLL(None, use_errno=True)
    libc.newlocale.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p]
    libc.newlocale.restype = ctypes.c_void_p
    libc.nl_langinfo_l.argtypes = [ctypes.c_int, ctypes.c_void_p]
    libc.nl_langinfo_l.restype = ctypes.c_char_p
    libc.freelocale.argtypes = [ctypes.c_void_p]
    libc.freelocale.restype = None
    return libc


def _codeset_of_environment() -> Optional[str]:
    libc = _libc()
    handle = libc.newlocale(_LC_CTYPE_MASK, b"", None)
    if not handle:
        return None
    try:
        codeset = libc.nl_langinfo_l(_CODESET, handle)
        return codeset.decode("ascii") if codeset else None
    finally:
        libc.freelocale(handle)


def locale_encoding() -> str:
    """The Python codec name of the library's encoding in this environment."""
    key = tuple(os.environ.get(name) for name in ("LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"))
    cached = _cache.get(key)
    if cached is not None:
        return cached
    codeset = _codeset_of_environment()
    if codeset is None:
        # Not installed: the library then converts in the current locale.
        codeset = locale.nl_langinfo(_CODESET)
    try:
        name = codecs.lookup(codeset).name
    except LookupError:
        raise CvclientcfgError(
            "the locale's encoding %r has no Python codec" % codeset) from None
    _cache[key] = name
    return name
