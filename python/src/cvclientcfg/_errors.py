"""The exceptions of the package. A run's status is a result, never one of these."""
from __future__ import annotations

import errno


class CvclientcfgError(Exception):
    """Base of every exception this package raises."""


class LibraryNotFoundError(CvclientcfgError, OSError):
    """The library could not be loaded, neither from CVCLIENTCFG_LIBRARY nor by its SONAME."""


class ToolNotFoundError(CvclientcfgError, OSError):
    """The tool could not be found (neither at CVCLIENTCFG_TOOL nor on PATH) or
    started (no execute permission, a missing interpreter or loader, a file
    that is no program)."""


class InvalidEncodingError(CvclientcfgError, ValueError):
    """A text is not valid in the locale's encoding (the library's EILSEQ).

    Raised for a declaration or password that the tool refused because the
    locale's encoding cannot carry a character of it (or it is no text), for
    a status EILSEQ from the library, and for a text handed back that cannot
    be decoded.
    """

    errno = errno.EILSEQ


class InvalidArgumentError(CvclientcfgError, ValueError):
    """An argument that cannot be taken (the library's EINVAL): None as the
    declaration, a NUL character, a key holding "=", a mapping's record
    holding a line end, records for which every separator candidate is
    taken, an empty password or one over the maximum, any other input that
    the tool refused (its exit status 3)."""

    errno = errno.EINVAL


class LibraryError(CvclientcfgError):
    """getDiscoveredUIDs failed with an error number other than EILSEQ."""

    def __init__(self, status: int) -> None:
        super().__init__("the library failed with status %d" % status)
        self.status = status


class ToolError(CvclientcfgError):
    """The tool itself failed: ran out of memory (exit_status 6), was ended
    by a signal (exit_status negative: the signal's number), gave no answer."""

    def __init__(self, message: str, exit_status: int) -> None:
        super().__init__(message)
        self.exit_status = exit_status
