"""What the configure module last applied on this host.

The library keeps no state, so without this record every run would have to
configure again and report a change. The record holds the effective
declaration as the tool explains it (the password already shown as ***)
and, for the secrets, only a salted scrypt hash (PBKDF2 where the Python
build has no scrypt): reading the file tells whether a password is the one
applied, never what it is.
"""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import base64
import hashlib
import hmac
import json
import os
import tempfile

FORMAT = 1
_SCRYPT = {"n": 2 ** 14, "r": 8, "p": 1}
_PBKDF2_ROUNDS = 600000


class AppliedFileError(Exception):
    """The record cannot be read or written; the text says why."""


def _encoded(data):
    return base64.b64encode(data).decode("ascii")


def _derive(secret, salt, kdf, parameters):
    if kdf == "scrypt":
        return hashlib.scrypt(secret, salt=salt, n=parameters["n"], r=parameters["r"],
                              p=parameters["p"], maxmem=64 * 1024 * 1024, dklen=32)
    if kdf == "pbkdf2_sha256":
        return hashlib.pbkdf2_hmac("sha256", secret, salt, parameters["rounds"], dklen=32)
    raise ValueError("unknown key derivation %r" % kdf)


def hash_secret(secret):
    """A salted slow hash of secret (bytes), as the record keeps it; None for None."""
    if secret is None:
        return None
    salt = os.urandom(16)
    if hasattr(hashlib, "scrypt"):
        kdf, parameters = "scrypt", dict(_SCRYPT)
    else:
        kdf, parameters = "pbkdf2_sha256", {"rounds": _PBKDF2_ROUNDS}
    entry = {"kdf": kdf, "salt": _encoded(salt), "hash": _encoded(_derive(secret, salt, kdf, parameters))}
    entry.update(parameters)
    return entry


def secret_matches(entry, secret):
    """Whether secret (bytes or None) is the one whose hash entry the record holds."""
    if entry is None or secret is None:
        return entry is None and secret is None
    try:
        salt = base64.b64decode(entry["salt"])
        expected = base64.b64decode(entry["hash"])
        derived = _derive(secret, salt, entry["kdf"], entry)
    except (KeyError, TypeError, ValueError):
        return False
    return hmac.compare_digest(derived, expected)


def read_applied(path):
    """The record at path, or None when there is none or it is not one of ours."""
    try:
        with open(path, "rb") as record_file:
            record = json.loads(record_file.read().decode("utf-8"))
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as error:
        raise AppliedFileError("cannot read applied_file %s: %s" % (path, error))
    if not isinstance(record, dict) or record.get("format") != FORMAT or \
            not isinstance(record.get("declaration"), list):
        return None
    return record


def write_applied(path, declaration, secret_hash):
    """Replaces the record at path in one step; its folder is made root-only
    when it is created here, the file is readable by its owner only."""
    record = {"format": FORMAT, "declaration": declaration, "password": secret_hash}
    folder = os.path.dirname(os.path.abspath(path))
    temporary = None
    try:
        if not os.path.isdir(folder):
            os.makedirs(folder, mode=0o700)
        handle, temporary = tempfile.mkstemp(prefix=".applied-", dir=folder)
        with os.fdopen(handle, "wb") as record_file:
            os.fchmod(record_file.fileno(), 0o600)
            record_file.write(json.dumps(record, indent=1, sort_keys=True).encode("utf-8") + b"\n")
            record_file.flush()
            os.fsync(record_file.fileno())
        os.replace(temporary, path)
        temporary = None
    except OSError as error:
        raise AppliedFileError("cannot write applied_file %s: %s" % (path, error.strerror or error))
    finally:
        if temporary is not None:
            os.unlink(temporary)
