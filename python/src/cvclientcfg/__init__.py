"""libcvclientcfg from Python: list the discovered application data, apply or
check a declaration.

    import cvclientcfg
    cvclientcfg.discovered_uids()                     # ['FSSTANDARD']
    result = cvclientcfg.configure({"FILESYSTEM": "STANDARD"}, password=secret)
    result.ok, result.status, result.name, result.messages
    cvclientcfg.check(";FILESYSTEM=STANDARD;TYPO=1").warnings

The package's guide is its README (python/README.md in the sources).

The library is loaded from the path in CVCLIENTCFG_LIBRARY, else by its SONAME
libcvclientcfg.so.1 through the loader's search path. check() runs the tool
(CVCLIENTCFG_TOOL, else cvclientcfg on PATH). Texts are converted in the
encoding of the environment's locale for character types (LC_ALL, else
LC_CTYPE, else LANG), the one the library uses; the process locale is never
changed.
"""
from __future__ import annotations

import errno
from typing import List, Mapping, Optional, Union

from . import _library
from ._declaration import FORCE_RECORD, PASSWORD_KEY, SeparatorError, as_line_input
from ._declaration import join_records, records_of_mapping, with_records
from ._encoding import locale_encoding
from ._errors import CvclientcfgError, InvalidArgumentError, InvalidEncodingError, LibraryError
from ._errors import LibraryNotFoundError, ToolError, ToolNotFoundError
from ._result import RecordWarning, Result, message_lines, status_name
from ._tool import run_check
from ._version import __version__

__all__ = [
    "__version__", "discovered_uids", "configure", "check", "Result", "RecordWarning", "status_name",
    "CvclientcfgError", "LibraryNotFoundError", "ToolNotFoundError", "InvalidEncodingError",
    "InvalidArgumentError", "LibraryError", "ToolError",
]

Declaration = Union[str, Mapping[str, str]]


def _encode(text: str, encoding: str, what: str) -> bytes:
    if "\0" in text:
        raise InvalidArgumentError("the %s holds a NUL character" % what)
    try:
        return text.encode(encoding)
    except UnicodeEncodeError:
        raise InvalidEncodingError("the %s cannot be represented in the locale's encoding %s"
                                   % (what, encoding)) from None


def _decode(data: Optional[bytes], encoding: str, what: str) -> str:
    try:
        return (data or b"").decode(encoding)
    except UnicodeDecodeError:
        raise InvalidEncodingError("the %s handed back is not text in the locale's encoding %s"
                                   % (what, encoding)) from None


def _declaration_text(declaration: Declaration, force: bool) -> str:
    added = [FORCE_RECORD] if force else []
    try:
        if isinstance(declaration, str):
            return with_records(declaration, added)
        if isinstance(declaration, Mapping):
            return join_records(records_of_mapping(declaration) + added)
    except SeparatorError as error:
        raise InvalidArgumentError(str(error)) from None
    except InvalidEncodingError:
        raise
    except ValueError as error:  # a key holding "=" or NUL
        raise InvalidArgumentError(str(error)) from None
    raise TypeError("a declaration is a str or a mapping of str to str, not %s"
                    % type(declaration).__name__)


def _check_password(password: Optional[str]) -> None:
    # A bytes password would be taken apart by str operations with Python's
    # own, inverted message; say what is expected instead.
    if password is not None and not isinstance(password, str):
        raise TypeError("the password must be a str, not %s" % type(password).__name__)


def _record_warnings(listed: object) -> List[RecordWarning]:
    """The tool's JSON warnings; every kind is kept, known or not."""
    warnings: List[RecordWarning] = []
    for item in listed if isinstance(listed, list) else []:
        if isinstance(item, dict):
            position = item.get("position")
            warnings.append(RecordWarning(position if isinstance(position, int) else 0,
                                          str(item.get("key") or ""), str(item.get("kind") or "")))
    return warnings


def _raise_for_conversion(status: int, what: str) -> None:
    if status == errno.EILSEQ:
        raise InvalidEncodingError("the library could not convert the %s (EILSEQ)" % what)
    if status == errno.EINVAL:
        raise InvalidArgumentError("the library refused the %s (EINVAL)" % what)


def discovered_uids() -> List[str]:
    """The UIDs of the discovered application data, e.g. ['FSSTANDARD'].

    Raises InvalidEncodingError when a UID cannot be represented in the
    locale's encoding, LibraryError for any other failure."""
    encoding = locale_encoding()
    status, text = _library.discovered_uids(_library.load())
    _raise_for_conversion(status, "UID list")
    if status != 0:
        raise LibraryError(status)
    return message_lines(_decode(text, encoding, "UID list"))


def configure(declaration: Declaration, *, password: Optional[str] = None,
              force: bool = False) -> Result:
    """Applies a declaration: declare, pre-check, configure (also after a failed
    pre-check when force is set, by the record FORCE_CONFIGURE=YES).

    declaration is a declaration string (its first character the separator) or
    a mapping of keys to values, joined with a separator that occurs in none of
    them. password becomes the record CVUSER_PWD, last; if the separator occurs
    in it, all records are joined anew with one that occurs in none.

    The run's status, whatever it is, is returned in the Result. Raises
    InvalidEncodingError (EILSEQ) for text that the locale's encoding cannot
    carry and InvalidArgumentError (EINVAL) for None or a NUL character."""
    _check_password(password)
    library = _library.load()
    encoding = locale_encoding()
    encoded: Optional[bytes] = None
    if declaration is not None:
        text = _declaration_text(declaration, force)
        if password is not None:
            if "\0" in password:
                raise InvalidArgumentError("the password holds a NUL character")
            try:
                text = with_records(text, [(PASSWORD_KEY, password)])
            except SeparatorError as error:
                raise InvalidArgumentError(str(error)) from None
        encoded = _encode(text, encoding, "declaration")
    # None goes to the library as NULL, which answers EINVAL.
    status, message = _library.configure_client(library, encoded)
    _raise_for_conversion(status, "declaration")
    return Result(status, status_name(status), message_lines(_decode(message, encoding, "message text")))


def check(declaration: Declaration, *, password: Optional[str] = None,
          force: bool = False) -> Result:
    """Declares and pre-checks as configure() would, and configures nothing;
    the Result also holds the tool's warnings about the records.

    Runs the tool's check (CVCLIENTCFG_TOOL, else cvclientcfg on PATH); the
    password reaches it through a pipe, never on its command line. Raises as
    configure() does, and ToolNotFoundError or ToolError when the tool is
    missing or fails."""
    _check_password(password)
    if declaration is None:
        raise InvalidArgumentError("the declaration is None")
    encoding = locale_encoding()
    data = _encode(as_line_input(_declaration_text(declaration, force)), encoding, "declaration")
    secret = None if password is None else _encode(as_line_input(password), encoding, "password")
    answer = run_check(data, secret)
    status = answer.get("status")
    exit_status = answer["exit_status"]
    if exit_status == 3:
        raise InvalidArgumentError(answer.get("error") or "the tool could not take the declaration")
    if exit_status not in (0, 1) or not isinstance(status, int):
        raise ToolError("cvclientcfg check failed (exit status %d): %s"
                        % (exit_status, answer.get("error")), exit_status)
    _raise_for_conversion(status, "declaration")
    messages = answer.get("messages") or []
    return Result(status, status_name(status), [str(line) for line in messages],
                  _record_warnings(answer.get("warnings")))
