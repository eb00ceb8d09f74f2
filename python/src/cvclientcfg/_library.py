"""The library's C functions through ctypes, and the release of what they hand out."""
from __future__ import annotations

import contextlib
import ctypes
import os
import threading
from typing import Dict, Iterator, Optional, Tuple

from ._errors import LibraryNotFoundError

LIBRARY_VARIABLE = "CVCLIENTCFG_LIBRARY"
SONAME = "libcvclientcfg.so.1"

_TextVariable = ctypes.POINTER(ctypes.c_char_p)
_loaded: Dict[str, ctypes.CDLL] = {}
_loading = threading.Lock()


def _declare(library: ctypes.CDLL) -> ctypes.CDLL:
    # c_char_p variables: .value copies the text out while the variable keeps
    # the library's pointer, which is what releaseBuffer must get back.
    library.getDiscoveredUIDs.argtypes = [_TextVariable]
    library.getDiscoveredUIDs.restype = ctypes.c_ulong
    library.releaseBuffer.argtypes = [_TextVariable]
    library.releaseBuffer.restype = ctypes.c_ulong
    library.getConversionCodeset.argtypes = [_TextVariable, ctypes.POINTER(ctypes.c_int)]
    library.getConversionCodeset.restype = ctypes.c_ulong
    # A static text of the library's: copied out, never released.
    library.getStatusName.argtypes = [ctypes.c_ulong]
    library.getStatusName.restype = ctypes.c_char_p
    return library


def load() -> ctypes.CDLL:
    """The library named by CVCLIENTCFG_LIBRARY, else the one the loader finds by SONAME."""
    named = os.environ.get(LIBRARY_VARIABLE)
    path = named if named else SONAME
    with _loading:
        library = _loaded.get(path)
        if library is None:
            try:
                library = _declare(ctypes.CDLL(path))
            except (OSError, AttributeError) as error:
                where = ("%s=%s" % (LIBRARY_VARIABLE, named)) if named else (
                    "%s is not set, and the loader's search path" % LIBRARY_VARIABLE)
                raise LibraryNotFoundError(
                    "cannot load the cvclientcfg library (%s: %s); set %s to the library's "
                    "path, or install it where the loader finds %s"
                    % (where, error, LIBRARY_VARIABLE, SONAME)) from None
            _loaded[path] = library
    return library


@contextlib.contextmanager
def _handed_out(library: ctypes.CDLL) -> Iterator[ctypes.c_char_p]:
    """A variable for one handed-out text, released on every way out."""
    variable = ctypes.c_char_p()
    try:
        yield variable
    finally:
        library.releaseBuffer(ctypes.byref(variable))


def discovered_uids(library: ctypes.CDLL) -> Tuple[int, Optional[bytes]]:
    with _handed_out(library) as uids:
        status = int(library.getDiscoveredUIDs(ctypes.byref(uids)))
        return status, uids.value


def conversion_codeset(library: ctypes.CDLL) -> Optional[bytes]:
    """The library's getConversionCodeset: the codeset a call made now converts in."""
    with _handed_out(library) as codeset:
        status = int(library.getConversionCodeset(ctypes.byref(codeset), None))
        return codeset.value if status == 0 else None


def status_name(library: ctypes.CDLL, status: int) -> str:
    """The library's getStatusName."""
    name: Optional[bytes] = library.getStatusName(status)
    return name.decode("ascii") if name else "other"
