"""What a fleet engine last applied on this host: the applied record.

The library keeps no state, so without this record every run would have to
configure again and report a change. The record is one JSON object,
{"format": 2, "declaration": [...], "password": ...}: the declaration is the
tool's explanation of the records as its JSON answer gave it (every value
that may be a password already shown as ***), the password only a salted
scrypt hash (PBKDF2 where the Python build has no scrypt), so that reading
the file tells whether a password is the one applied, never what it is.
The project's Puppet module reads and writes the same record under the same
lock, so that either engine can take over a host from the other.

A record is believed only where nobody but root and the engine's user can
have written it, as sudo and OpenSSH's StrictModes believe their files; a
file at the path that is not such a record is never overwritten.
"""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import base64
import errno
import fcntl
import hashlib
import hmac
import json
import os
import stat
import tempfile

FORMAT = 2
# Records of these formats are the engines' own, but hold nothing that can be
# compared: they count as nothing applied and are replaced.
OLDER_FORMATS = (1,)
_SCRYPT = {"n": 2 ** 14, "r": 8, "p": 1}
_PBKDF2_ROUNDS = 600000


class AppliedFileError(Exception):
    """The record cannot be trusted, read or written; the text says why."""


def _encoded(data):
    return base64.b64encode(data).decode("ascii")


def _derive(secret, salt, kdf, parameters):
    if kdf == "scrypt":
        return hashlib.scrypt(secret, salt=salt, n=parameters["n"], r=parameters["r"],
                              p=parameters["p"], maxmem=64 * 1024 * 1024, dklen=32)
    if kdf == "pbkdf2_sha256":
        return hashlib.pbkdf2_hmac("sha256", secret, salt, parameters["rounds"], dklen=32)
    raise ValueError("unknown key derivation %r" % kdf)


def hash_secret(secret, kdf=None):
    """A salted slow hash entry of secret (bytes), as the record keeps it;
    None for None. kdf: "scrypt" or "pbkdf2_sha256"; by default scrypt
    where this Python has it."""
    if secret is None:
        return None
    if kdf is None:
        kdf = "scrypt" if hasattr(hashlib, "scrypt") else "pbkdf2_sha256"
    parameters = dict(_SCRYPT) if kdf == "scrypt" else {"rounds": _PBKDF2_ROUNDS}
    salt = os.urandom(16)
    entry = {"kdf": kdf, "salt": _encoded(salt), "hash": _encoded(_derive(secret, salt, kdf, parameters))}
    entry.update(parameters)
    return entry


def secret_matches(entry, secret):
    """Whether secret (bytes or None) is the one whose hash entry the record holds."""
    if entry is None or secret is None:
        return entry is None and secret is None
    try:
        salt = base64.b64decode(entry["salt"], validate=True)
        expected = base64.b64decode(entry["hash"], validate=True)
        derived = _derive(secret, salt, entry["kdf"], entry)
    except (KeyError, TypeError, ValueError, OverflowError, MemoryError):
        return False
    return hmac.compare_digest(derived, expected)


def _is_number(value, numbers):
    return type(value) is int and value in numbers  # JSON's true is no format


def _untrusted(path, status, what):
    """Why status (of path, a folder or the record) is not to be trusted, or None."""
    if status.st_uid not in (0, os.geteuid()):
        return "%s %s belongs to user %d, neither root nor this module's user" % (what, path, status.st_uid)
    if status.st_mode & 0o022:
        # Only a folder like /tmp: root's, and sticky, so that nobody can
        # replace what another user made in it.
        if stat.S_ISDIR(status.st_mode) and status.st_mode & stat.S_ISVTX and status.st_uid == 0:
            return None
        return "%s %s can be written by others than its owner (mode %04o)" % (what, path,
                                                                            stat.S_IMODE(status.st_mode))
    return None


def _check_folders(folder):
    """Fails unless folder (a real path) and every folder above it is trusted."""
    while True:
        reason = _untrusted(folder, os.lstat(folder), "the folder")
        if reason is not None:
            raise AppliedFileError("applied_file is not trusted: %s" % reason)
        if folder == os.path.dirname(folder):
            return
        folder = os.path.dirname(folder)


def _opened(path, flags, what, mode=0o600):
    """A descriptor of the regular file at path, never through a symbolic
    link, and without waiting on a FIFO."""
    try:
        descriptor = os.open(path, flags | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, mode)
    except OSError as error:
        kinds = {errno.ELOOP: "a symbolic link", errno.ENXIO: "a socket or device", errno.EISDIR: "a folder"}
        if error.errno not in kinds:
            raise
        raise AppliedFileError("%s %s is not a regular file (%s); it is left as it is"
                               % (what, path, kinds[error.errno]))
    if not stat.S_ISREG(os.fstat(descriptor).st_mode):
        os.close(descriptor)
        raise AppliedFileError("%s %s is not a regular file; it is left as it is" % (what, path))
    return descriptor


def _existing_ancestor(folder):
    while not os.path.lexists(folder):
        folder = os.path.dirname(folder)
    return folder


class AppliedFile(object):
    """The record at path, read and replaced under the engines' one lock.

    Making one checks that the folders are trusted, makes the missing ones
    (mode 0700; not in check mode, which writes nothing), takes the lock
    <path>.lock (not in check mode) and reads the record into self.record
    (None when nothing was applied); close() releases the lock."""

    def __init__(self, path, check_mode=False):
        self.given = path
        self.check_mode = check_mode
        self.record = None
        self.path = None
        self._lock = None
        try:
            self._open()
        except OSError as error:
            self.close()
            raise AppliedFileError("applied_file %s: %s" % (path, error.strerror or error))
        except AppliedFileError:
            self.close()
            raise

    def close(self):
        if self._lock is not None:
            os.close(self._lock)  # releases the lock
            self._lock = None

    def _open(self):
        absolute = os.path.abspath(self.given)
        name = os.path.basename(absolute)
        if self.given.endswith(os.sep) or name in ("", ".", ".."):
            raise AppliedFileError("applied_file %s names a folder, not a file" % self.given)
        folder = os.path.dirname(absolute)
        existing = _existing_ancestor(folder)
        real_existing = os.path.realpath(existing)
        _check_folders(real_existing)
        if existing != folder:
            if self.check_mode:
                return  # nothing was applied, and check mode makes nothing
            folder = os.path.join(real_existing, os.path.relpath(folder, existing))
            self._make_folders(real_existing, folder)
        real_folder = os.path.realpath(folder)
        _check_folders(real_folder)
        self.path = os.path.join(real_folder, name)
        if not self.check_mode:
            self._take_lock(self.path + ".lock")
        self.record = self._read()

    @staticmethod
    def _make_folders(ancestor, folder):
        missing = []
        while folder != ancestor:
            missing.append(folder)
            folder = os.path.dirname(folder)
        for made in reversed(missing):
            try:
                os.mkdir(made, 0o700)
            except FileExistsError:
                continue  # made meanwhile; checked with the others below
            os.chmod(made, 0o700)  # whatever the umask

    def _take_lock(self, lock_path):
        try:
            self._lock = _opened(lock_path, os.O_RDWR | os.O_CREAT | os.O_EXCL, "the lock file")
            os.fchmod(self._lock, 0o600)  # whatever the umask
        except FileExistsError:
            self._lock = _opened(lock_path, os.O_RDWR, "the lock file")
        reason = _untrusted(lock_path, os.fstat(self._lock), "the lock file")
        if reason is not None:
            raise AppliedFileError("applied_file is not trusted: %s" % reason)
        fcntl.flock(self._lock, fcntl.LOCK_EX)

    def _read(self):
        try:
            descriptor = _opened(self.path, os.O_RDONLY, "applied_file")
        except FileNotFoundError:
            return None
        with os.fdopen(descriptor, "rb") as record_file:
            reason = _untrusted(self.path, os.fstat(descriptor), "the record")
            if reason is not None:
                raise AppliedFileError("applied_file is not trusted: %s" % reason)
            text = record_file.read()
        try:
            record = json.loads(text.decode("utf-8"))
        except ValueError:
            record = None
        if not isinstance(record, dict) or not _is_number(record.get("format"), (FORMAT,) + OLDER_FORMATS) \
                or not isinstance(record.get("declaration"), list):
            raise AppliedFileError("applied_file %s holds no record of this module; it is left as it is, "
                                   "name another applied_file or remove it" % self.path)
        return None if record["format"] in OLDER_FORMATS else record

    def remove(self):
        """Removes the record, so that the next run configures again."""
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass
        except OSError as error:
            raise AppliedFileError("cannot remove applied_file %s: %s" % (self.path, error.strerror))

    def write(self, declaration, password_hash):
        """Replaces the record in one step; the file is its owner's only."""
        record = {"format": FORMAT, "declaration": declaration, "password": password_hash}
        folder = os.path.dirname(self.path)
        temporary = None
        try:
            handle, temporary = tempfile.mkstemp(prefix=".applied-", dir=folder)
            with os.fdopen(handle, "wb") as record_file:
                os.fchmod(record_file.fileno(), 0o600)
                record_file.write(json.dumps(record, indent=1, sort_keys=True).encode("utf-8") + b"\n")
                record_file.flush()
                os.fsync(record_file.fileno())
            os.rename(temporary, self.path)
            temporary = None
            folder_descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
            try:
                os.fsync(folder_descriptor)
            finally:
                os.close(folder_descriptor)
        except OSError as error:
            raise AppliedFileError("cannot write applied_file %s: %s" % (self.path, error.strerror or error))
        finally:
            if temporary is not None:
                os.unlink(temporary)
