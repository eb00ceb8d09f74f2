"""Text that the library hands out, read as the library wrote it.

The library decides its encoding at every call, from the environment's
locale for character types and, when that names no locale that can be used,
from the calling thread's current one; getConversionCodeset tells which, so
the package asks the library instead of following the rule itself. The text
is converted with the C library's own converter for that codeset (iconv),
not with a codec of Python's: those differ from the C library's on some
characters (GB18030's 0xA8BC is U+1E3F to the C library), and Python has
none for some codesets. A text must come back as the same bytes, so that
what the host gets is what the library meant.
"""
from __future__ import annotations

import ctypes
import errno
from typing import Optional

from . import _library
from ._errors import CvclientcfgError, InvalidEncodingError

_UTF8 = b"UTF-8"
_FAILED = ctypes.c_void_p(-1).value  # iconv_open's (iconv_t) -1
_FAILED_SIZE = ctypes.c_size_t(-1).value  # iconv's (size_t) -1
_C = ctypes.CDLL(None, use_errno=True)
_C.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_C.iconv_open.restype = ctypes.c_void_p
_C.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                     ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
_C.iconv.restype = ctypes.c_size_t
_C.iconv_close.argtypes = [ctypes.c_void_p]
_C.iconv_close.restype = ctypes.c_int


def _converted(text: bytes, to_codeset: bytes, from_codeset: bytes) -> Optional[bytes]:
    """text in to_codeset, through the C library's iconv; None when a byte
    sequence is no character of from_codeset or the character none of to_codeset."""
    converter = _C.iconv_open(to_codeset, from_codeset)
    if converter is None or converter == _FAILED:
        raise CvclientcfgError("the C library has no converter between %s and %s (iconv_open: %s)"
                               % (from_codeset.decode("ascii", "replace"), to_codeset.decode("ascii", "replace"),
                                  errno.errorcode.get(ctypes.get_errno(), "?")))
    try:
        # Every character of either takes at most 4 bytes in the other,
        # and at least one byte in text; one shift sequence more at the end.
        capacity = 4 * len(text) + 16
        output = ctypes.create_string_buffer(capacity)
        source = ctypes.c_char_p(text)
        source_left = ctypes.c_size_t(len(text))
        target = ctypes.cast(output, ctypes.c_char_p)
        target_left = ctypes.c_size_t(capacity)
        if _C.iconv(converter, ctypes.byref(source), ctypes.byref(source_left),
                    ctypes.byref(target), ctypes.byref(target_left)) == _FAILED_SIZE:
            return None
        # The shift back to the initial state, for stateful encodings.
        if _C.iconv(converter, None, None, ctypes.byref(target), ctypes.byref(target_left)) == _FAILED_SIZE:
            return None
        return output.raw[:capacity - target_left.value]
    finally:
        _C.iconv_close(converter)


def library_text(text: bytes, what: str) -> str:
    """text, as the library handed it out for a call made now, as a str.

    Raises InvalidEncodingError when it is no text in the library's
    encoding or does not come back as itself."""
    codeset = _library.conversion_codeset(_library.load())
    if not codeset:
        raise CvclientcfgError("the library could not tell the encoding it converts texts in")
    utf8 = _converted(text, _UTF8, codeset)
    if utf8 is None or _converted(utf8, codeset, _UTF8) != text:
        raise InvalidEncodingError("%s handed back is not text in the locale's encoding %s"
                                   % (what, codeset.decode("ascii", "replace")))
    return utf8.decode("utf-8")
