"""The configure module's inputs as the tool takes them: the declaration's
text and options, the password, the allowed statuses, and what Ansible must
hide of a password written into the declaration. Plain functions, which
raise Refused with the reason; nothing here runs the tool."""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import re

from ansible_collections.corvane.cvclientcfg.plugins.module_utils.password_keys import OTHER, prefix_end, verdict

# The names allowed_statuses accepts besides numbers: the library's names
# (getStatusName), which the tool gives as status_name; the collection's
# tests hold this table to the library's answer.
STATUS_NAMES = ("ok", "agent_failed", "account_incomplete", "missing_group",
                "invalid_argument", "invalid_encoding", "other")
# The library's statuses are unsigned long.
STATUS_MAXIMUM = 2 ** 64 - 1
DECLARED_PASSWORD_WARNING = ("the declaration holds a CVUSER_PWD record, or one that looks like it: give the "
                             "password with the password option; module arguments other than it are logged on "
                             "the managed host")


class Refused(ValueError):
    """An input the module refuses before the tool runs; the text says why."""


class Request(object):
    """One run as the module's options ask it."""

    def __init__(self, **fields):
        # options, data, secret, records, password, numbers, names, reapply,
        # strict, check_mode, diff, applied_file
        self.__dict__.update(fields)


def _utf_8(text):
    # A lone surrogate becomes bytes that are no UTF-8, which the tool
    # refuses with its own line.
    return text.encode("utf-8", "surrogatepass")


def as_line_input(text):
    """The text as the tool reads it from a file: it removes one final "\\n" or
    "\\r\\n", so one "\\n" is added, except after a final "\\r", which would
    turn into a "\\r\\n" and be removed with it."""
    return text if text.endswith("\r") else text + "\n"


def mapping_records(declaration):
    """The records of a mapping, one KEY=VALUE a line."""
    records = []
    for key, value in declaration.items():
        if isinstance(value, bool) or not isinstance(value, (str, int, float)):
            raise Refused("declaration: the value of %s is no string or number" % key)
        key, value = str(key), str(value)
        if "=" in key:
            raise Refused("declaration: the key %s holds '=', which would end the key there" % key)
        if any(end in key + value for end in "\r\n"):
            raise Refused("declaration: the record %s holds a line end; give the declaration as a string" % key)
        records.append(key + "=" + value)
    return records


def tool_input(declaration, force):
    """The tool's input options, the text for its standard input, and the
    records in the order the tool numbers them."""
    # The tool adds the record, with a separator that occurs in none.
    force = ["--force"] if force else []
    if isinstance(declaration, dict):
        if not declaration:
            raise Refused("declaration: the mapping holds no record")
        records = mapping_records(declaration)
        return ["--records", "-"] + force, "".join(record + "\n" for record in records), records
    if not isinstance(declaration, str):
        raise Refused("declaration must be a string or a mapping")
    if declaration.strip(declaration[:1]) == "":
        raise Refused("declaration: %r holds no record" % declaration)
    return ["--file", "-"] + force, as_line_input(declaration), declaration[1:].split(declaration[0])


def _password_like(key, equals=True):
    return verdict(key, equals) != OTHER


def declared_secrets(declaration):
    """What may be a password written into the declaration instead of given
    as `password`, to hide wherever it appears: the tool cannot tell before
    Ansible logs the invocation.

    What follows a password-like key's first ten characters may be the
    password: in a string up to the end, since a password may hold the
    separator, and up to the record's end; in a key such as
    CVUSER_PWD:secret, the rest of the key. Each is hidden also without its
    first character, the "=" or the character typed in its place."""
    rests = []
    if isinstance(declaration, dict):
        for key, value in declaration.items():
            key, value = str(key), str(value)
            if _password_like(key):
                rest = key[prefix_end(key):]
                rests += [rest, rest + "=" + value, "=" + value]
    elif isinstance(declaration, str) and declaration:
        start = 1
        for record in declaration[1:].split(declaration[0]):
            key = record.split("=", 1)[0]
            if _password_like(key, "=" in record):
                end = start + prefix_end(key)
                rests += [declaration[end:], declaration[end:start + len(record)], key[prefix_end(key):]]
            start += len(record) + 1
    hidden = set(rests) | set(rest[1:] for rest in rests)
    # An empty text would hide everything.
    return sorted(text for text in hidden if text)


def shown_declaration(declaration):
    """The declaration as the invocation may show it: Ansible masks values,
    not the keys of a mapping, so a password-like key is replaced."""
    if not isinstance(declaration, dict):
        return declaration
    return dict(("(record %d, hidden)" % position, "********") if _password_like(str(key)) else (key, value)
                for position, (key, value) in enumerate(declaration.items(), 1))


def allowed_statuses(values):
    """The allowed numbers and names; refuses a value that is neither."""
    numbers, names = set(), set()
    for value in values:
        text = value.strip() if isinstance(value, str) else None
        number = None
        # A templated true would otherwise be status 1.
        if isinstance(value, int) and not isinstance(value, bool):
            number = value
        elif text is not None and re.match(r"[0-9]+\Z", text):
            number = int(text)
        elif text in STATUS_NAMES:
            names.add(text)
            continue
        if number is None or not 0 <= number <= STATUS_MAXIMUM:
            raise Refused("allowed_statuses: %r is no status number (0 to %d) or name (names: %s)"
                          % (value, STATUS_MAXIMUM, ", ".join(STATUS_NAMES)))
        numbers.add(number)
    return numbers, names


def request_of(declaration, params, check_mode, diff):
    """The run the options ask for, its text in UTF-8 as the tool's --utf-8 takes it."""
    password = params["password"]
    if password == "":
        raise Refused("password is empty (an unset variable?): leave it out to declare no password; "
                      "nothing was configured")
    numbers, names = allowed_statuses(params["allowed_statuses"])
    options, text, records = tool_input(declaration, params["force"])
    if params["strict"]:
        options.append("--strict")
    data = _utf_8(text)
    password_bytes = None if password is None else _utf_8(password)
    if b"\0" in data or (password_bytes is not None and b"\0" in password_bytes):
        raise Refused("the declaration or password holds a NUL character")
    secret = None
    if password_bytes is not None:
        secret = password_bytes if password.endswith("\r") else password_bytes + b"\n"  # as_line_input
    return Request(options=options, data=data, secret=secret, records=records, password=password,
                   password_bytes=password_bytes, numbers=numbers, names=names, reapply=params["reapply"],
                   strict=params["strict"], check_mode=check_mode, diff=diff, applied_file=params["applied_file"])
