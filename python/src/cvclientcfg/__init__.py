"""libcvclientcfg from Python: list the discovered application data, apply or
check a declaration.

    import cvclientcfg
    cvclientcfg.discovered_uids()                     # ['FSSTANDARD']
    result = cvclientcfg.configure({"FILESYSTEM": "STANDARD"}, password=secret)
    result.ok, result.status, result.name, result.messages
    cvclientcfg.check(";FILESYSTEM=STANDARD;TYPO=1").warnings

The package's guide is its README (python/README.md in the sources).

The library is loaded from the path in CVCLIENTCFG_LIBRARY, else by its SONAME
libcvclientcfg.so.1 through the loader's search path. configure() and
check() run the tool (CVCLIENTCFG_TOOL, else cvclientcfg on PATH), which
takes the declaration and password in UTF-8 (--utf-8) and converts them into
the locale's encoding with the C library, as the library reads them. The
UIDs are converted from the encoding the library names for a call made now
(its getConversionCodeset) with the C library's iconv. The process locale is never changed.
"""
from __future__ import annotations

import errno
from typing import List, Optional

from . import _library
from ._declaration import Declaration, as_line_input, as_utf8, tool_input
from ._encoding import library_text
from ._errors import CvclientcfgError, InvalidArgumentError, InvalidEncodingError, LibraryError
from ._errors import LibraryNotFoundError, ToolError, ToolNotFoundError
from ._result import RecordWarning, Result, message_lines, status_name
from ._tool import run_declaration_command
from ._version import __version__

__all__ = [
    "__version__", "discovered_uids", "configure", "check", "Result", "RecordWarning", "status_name",
    "CvclientcfgError", "LibraryNotFoundError", "ToolNotFoundError", "InvalidEncodingError",
    "InvalidArgumentError", "LibraryError", "ToolError", "PASSWORD_MAXIMUM_BYTES",
]

# The tool's maximum, in bytes of UTF-8 as the package gives it: one for
# every way a password reaches it. The tool, which reads the password,
# refuses one that is longer.
PASSWORD_MAXIMUM_BYTES = 65536


def _password_input(password: Optional[str]) -> Optional[bytes]:
    """The password's bytes as the tool reads them from its file, or None."""
    if password is None:
        return None
    if password == "":
        raise InvalidArgumentError("the password is empty; leave it out (password=None), or write CVUSER_PWD= "
                                   "in the declaration to configure an empty one")
    if "\0" in password:
        raise InvalidArgumentError("the password holds a NUL character")
    return as_utf8(as_line_input(password))


def _run(command: str, declaration: Declaration, password: Optional[str], force: bool) -> Result:
    # A bytes password would be taken apart by str operations with Python's
    # own, inverted message; say what is expected instead.
    if password is not None and not isinstance(password, str):
        raise TypeError("the password must be a str, not %s" % type(password).__name__)
    if declaration is None:
        raise InvalidArgumentError("the declaration is None")
    return run_declaration_command(command, tool_input(declaration), _password_input(password), bool(force))


def discovered_uids() -> List[str]:
    """The UIDs of the discovered application data, e.g. ['FSSTANDARD'].

    Raises InvalidEncodingError when a UID cannot be represented in the
    locale's encoding, LibraryError for any other failure."""
    status, text = _library.discovered_uids(_library.load())
    if status == errno.EILSEQ:
        raise InvalidEncodingError("the library could not convert the UID list (EILSEQ)")
    if status != 0:
        raise LibraryError(status)
    return message_lines(library_text(text or b"", "the UID list"))


def configure(declaration: Declaration, *, password: Optional[str] = None,
              force: bool = False) -> Result:
    """Applies a declaration: declare, pre-check, configure (also after a failed
    pre-check when force is set).

    Runs the tool's configure (CVCLIENTCFG_TOOL, else cvclientcfg on PATH).
    declaration is a declaration string (its first character the separator)
    or a mapping of keys to values. force adds the record FORCE_CONFIGURE=YES
    and password the record CVUSER_PWD, last; the tool joins all records
    anew when the separator occurs in one of them. The password reaches the
    tool as a file of its own in memory, never on its command line.

    The run's status, whatever it is, is returned in the Result, with the
    tool's warnings about the records. Raises InvalidEncodingError (EILSEQ)
    for text that the locale's encoding cannot carry (the tool's line, which
    names the encoding and where the character stands), InvalidArgumentError
    (EINVAL) for None, a NUL character, a mapping's record holding a line
    end, an empty password or one longer than PASSWORD_MAXIMUM_BYTES,
    ToolNotFoundError when the tool cannot be found or started and ToolError
    when it fails (out of memory among others)."""
    return _run("configure", declaration, password, force)


def check(declaration: Declaration, *, password: Optional[str] = None,
          force: bool = False) -> Result:
    """Declares and pre-checks as configure() would, and configures nothing.

    Runs the tool's check; takes, returns and raises as configure() does."""
    return _run("check", declaration, password, force)
