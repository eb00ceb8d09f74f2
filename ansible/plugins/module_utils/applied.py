"""What a fleet engine last applied on this host: the applied record.

The library keeps no state, so without this record every run would have to
configure again and report a change. docs/applied-record.md gives its rules,
which the project's Puppet module follows too, so that either engine can
take over a host from the other: what it holds (the tool's explanation of
the records, the password only as a salted slow hash of exactly one of two
kinds), when it is believed (as sudo and OpenSSH's StrictModes believe their
files), its lock and the order of a run.

The path is resolved and checked once, component by component through
descriptors; the record, its lock and its temporary files are then reached
only relative to the descriptor of the checked folder, so that a link
swapped after the check changes nothing.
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
import re
import stat

FORMAT = 2
# Records of these formats are the engines' own, but hold nothing that can be
# compared: they count as nothing applied and are replaced.
OLDER_FORMATS = (1,)
MAXIMUM_BYTES = 8 * 1024 * 1024
# The two password entries an engine writes, and the only ones believed: an
# entry names its own derivation and cost, so any other could make a run
# derive for minutes, or match a password with no cost at all.
_SCRYPT = {"n": 16384, "r": 8, "p": 1}
_PBKDF2_ROUNDS = 600000
_SALT = re.compile(r"[A-Za-z0-9+/]{22}==\Z")
_HASH = re.compile(r"[A-Za-z0-9+/]{43}=\Z")
_LINKS = 40  # as the kernel's resolution allows
_FOLDER = os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"


class AppliedFileError(Exception):
    """The record cannot be trusted, read or written; the text says why."""


def _encoded(data):
    return base64.b64encode(data).decode("ascii")


def _whole(value, expected):
    return type(value) is int and value == expected  # JSON's true is no number


def engine_record(record):
    """Whether record (parsed JSON) has the shape of the engines' records:
    format 1 of older releases, or format 2 as its schema gives it, its three
    members and nothing else, the declaration a list of objects."""
    if not isinstance(record, dict) or type(record.get("format")) is not int \
            or not isinstance(record.get("declaration"), list):
        return False  # JSON's 2.0 and true are no format
    if record["format"] in OLDER_FORMATS:
        return True
    return record["format"] == FORMAT and set(record) == {"format", "declaration", "password"} \
        and all(isinstance(entry, dict) for entry in record["declaration"])


def exact_entry(entry):
    """Whether entry is one of the two password entries the engines write,
    with exactly their parameters (None, no password, is one too)."""
    if entry is None:
        return True
    if not isinstance(entry, dict):
        return False
    if entry.get("kdf") == "scrypt":
        parameters = set(_SCRYPT)
        exact = all(_whole(entry.get(name), value) for name, value in _SCRYPT.items())
    elif entry.get("kdf") == "pbkdf2_sha256":
        parameters = {"rounds"}
        exact = _whole(entry.get("rounds"), _PBKDF2_ROUNDS)
    else:
        return False
    salt, hashed = entry.get("salt"), entry.get("hash")
    return exact and set(entry) == parameters | {"kdf", "salt", "hash"} and isinstance(salt, str) \
        and isinstance(hashed, str) and _SALT.match(salt) is not None and _HASH.match(hashed) is not None


def _derive(secret, salt, kdf):
    if kdf == "scrypt":
        return hashlib.scrypt(secret, salt=salt, maxmem=64 * 1024 * 1024, dklen=32, **_SCRYPT)
    return hashlib.pbkdf2_hmac("sha256", secret, salt, _PBKDF2_ROUNDS, dklen=32)


def hash_secret(secret, kdf=None):
    """A salted slow hash entry of secret (bytes), as the record keeps it;
    None for None. kdf: "scrypt" or "pbkdf2_sha256"; by default scrypt
    where this Python has it."""
    if secret is None:
        return None
    if kdf is None:
        kdf = "scrypt" if hasattr(hashlib, "scrypt") else "pbkdf2_sha256"
    salt = os.urandom(16)
    entry = {"kdf": kdf, "salt": _encoded(salt), "hash": _encoded(_derive(secret, salt, kdf))}
    entry.update(_SCRYPT if kdf == "scrypt" else {"rounds": _PBKDF2_ROUNDS})
    return entry


def secret_matches(entry, secret):
    """Whether secret (bytes or None) is the one whose hash entry the record
    holds; an entry other than the engines' two matches nothing."""
    if entry is None or secret is None:
        return entry is None and secret is None
    if not exact_entry(entry) or (entry["kdf"] == "scrypt" and not hasattr(hashlib, "scrypt")):
        return False
    derived = _derive(secret, base64.b64decode(entry["salt"]), entry["kdf"])
    return hmac.compare_digest(derived, base64.b64decode(entry["hash"]))


def _untrusted(path, status, what):
    """Why status (of path, a folder, the record or its lock) is not to be trusted, or None."""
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


def _refuse_untrusted(path, status, what):
    reason = _untrusted(path, status, what)
    if reason is not None:
        raise AppliedFileError("applied_file is not trusted: %s" % reason)


def _components(path):
    return [part for part in path.split("/") if part not in ("", ".")]


def _joined(parts):
    return "/" + "/".join(parts)


def _record_name(given):
    name = given.rstrip("/").rsplit("/", 1)[-1] if given.rstrip("/") else ""
    if given.endswith("/") or name in ("", ".", ".."):
        raise AppliedFileError("applied_file %s names a folder, not a file" % given)
    return name


class _Folder(object):
    """Walks to the record's folder from "/", one component at a time
    through descriptors, checking each folder and each link on the way;
    makes the missing folders (mode 0700) unless told not to."""

    def __init__(self, folder, make):
        self.make = make
        self.descriptor = None
        self.parts = []
        self.descriptor = os.open("/", _FOLDER)
        _refuse_untrusted("/", os.fstat(self.descriptor), "the folder")
        pending = _components(folder)
        links = 0
        while pending:
            name = pending.pop(0)
            if name == "..":
                if self.parts:
                    self._enter(os.open("..", _FOLDER, dir_fd=self.descriptor), self.parts[:-1])
                continue
            try:
                status = os.stat(name, dir_fd=self.descriptor, follow_symlinks=False)
            except FileNotFoundError:
                if not make:
                    self.close()  # check mode: nothing was applied, and nothing is made
                    return
                self._make(name)
                pending.insert(0, name)  # entered and checked as any other
                continue
            if stat.S_ISLNK(status.st_mode):
                links += 1
                if links > _LINKS:
                    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP))
                self._check_link(name, status)
                target = os.readlink(name, dir_fd=self.descriptor)
                if target.startswith("/"):
                    self._enter(os.open("/", _FOLDER), [])
                pending[:0] = _components(target)
                continue
            if not stat.S_ISDIR(status.st_mode):
                raise AppliedFileError("applied_file: %s is not a folder" % _joined(self.parts + [name]))
            self._enter(os.open(name, _FOLDER, dir_fd=self.descriptor), self.parts + [name])

    @property
    def path(self):
        return _joined(self.parts)

    def close(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None

    def _enter(self, descriptor, parts):
        os.close(self.descriptor)
        self.descriptor = descriptor
        self.parts = parts
        _refuse_untrusted(self.path, os.fstat(descriptor), "the folder")

    def _check_link(self, name, status):
        """The kernel's protected-symlinks rule, which does not apply when a
        program resolves paths itself: a link in a sticky folder writable by
        all is followed only when it is root's or this user's."""
        holder = os.fstat(self.descriptor)
        if holder.st_mode & stat.S_ISVTX and holder.st_mode & 0o002 and status.st_uid not in (0, os.geteuid()):
            raise AppliedFileError("applied_file is not trusted: the symbolic link %s in the sticky folder %s "
                                   "belongs to user %d, neither root nor this module's user"
                                   % (_joined(self.parts + [name]), self.path, status.st_uid))

    def _make(self, name):
        try:
            os.mkdir(name, 0o700, dir_fd=self.descriptor)
        except FileExistsError:
            return  # made meanwhile by another run: judged as it made it, on the next turn
        made = os.open(name, _FOLDER, dir_fd=self.descriptor)
        try:
            os.chmod("/proc/self/fd/%d" % made, 0o700)  # whatever the umask; an O_PATH descriptor has no fchmod
        finally:
            os.close(made)


def _opened(name, folder, flags, what, path, mode=0o600):
    """A descriptor of the regular file name in folder (a descriptor), never
    through a symbolic link, and without waiting on a FIFO."""
    try:
        descriptor = os.open(name, flags | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, mode, dir_fd=folder)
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


class AppliedFile(object):
    """The record at path, read and replaced under the engines' one lock.

    Making one resolves and checks the path, makes the missing folders (not
    in check mode, which makes nothing), takes the lock <path>.lock (shared
    in check mode, and only when the lock file exists) and then reads the
    record into self.record (None when nothing was applied); close()
    releases the lock. lock_descriptor is the descriptor to hand to the tool,
    so that the lock is held for as long as the tool lives."""

    def __init__(self, path, check_mode=False):
        self.given = path
        self.check_mode = check_mode
        self.record = None
        self.path = None
        self.lock_descriptor = None
        self._folder = None
        try:
            self._open()
        except OSError as error:
            self.close()
            raise AppliedFileError("applied_file %s: %s" % (path, error.strerror or error))
        except AppliedFileError:
            self.close()
            raise

    def close(self):
        if self.lock_descriptor is not None:
            os.close(self.lock_descriptor)  # releases the lock, unless a tool still holds it
            self.lock_descriptor = None
        if self._folder is not None:
            os.close(self._folder)
            self._folder = None

    def _open(self):
        self.name = _record_name(self.given)
        given = self.given if self.given.startswith("/") else os.path.join(os.getcwd(), self.given)
        walk = _Folder(given[:len(given) - len(self.name)], make=not self.check_mode)
        if walk.descriptor is None:
            return
        try:
            # A descriptor that reads, for listing, syncing and the *at calls.
            self._folder = os.open(".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC, dir_fd=walk.descriptor)
        finally:
            walk.close()
        self.folder_path = walk.path
        self.path = os.path.join(walk.path, self.name)
        self._take_lock()
        self.record = self._read()

    def _take_lock(self):
        name, path = self.name + ".lock", self.path + ".lock"
        if self.check_mode:
            try:
                self.lock_descriptor = _opened(name, self._folder, os.O_RDONLY, "the lock file", path)
            except FileNotFoundError:
                return  # no engine ever wrote here; check mode makes nothing
        else:
            try:
                self.lock_descriptor = _opened(name, self._folder, os.O_RDWR | os.O_CREAT | os.O_EXCL,
                                               "the lock file", path)
                os.fchmod(self.lock_descriptor, 0o600)  # whatever the umask
            except FileExistsError:
                self.lock_descriptor = _opened(name, self._folder, os.O_RDWR, "the lock file", path)
        _refuse_untrusted(path, os.fstat(self.lock_descriptor), "the lock file")
        fcntl.flock(self.lock_descriptor, fcntl.LOCK_SH if self.check_mode else fcntl.LOCK_EX)

    def _read(self):
        try:
            descriptor = _opened(self.name, self._folder, os.O_RDONLY, "applied_file", self.path)
        except FileNotFoundError:
            return None
        with os.fdopen(descriptor, "rb") as record_file:
            status = os.fstat(descriptor)
            _refuse_untrusted(self.path, status, "the record")
            if status.st_size > MAXIMUM_BYTES:
                raise AppliedFileError("applied_file %s is larger than 8 MiB (%d bytes), so it is no record; it "
                                       "is left as it is" % (self.path, status.st_size))
            text = record_file.read(MAXIMUM_BYTES + 1)  # bounded also where it grows meanwhile
        if len(text) > MAXIMUM_BYTES:
            raise AppliedFileError("applied_file %s is larger than 8 MiB, so it is no record; it is left as it is"
                                   % self.path)
        try:
            record = json.loads(text.decode("utf-8"))
        except ValueError:
            record = None
        if not engine_record(record):
            raise AppliedFileError("applied_file %s holds no record of this module; it is left as it is, "
                                   "name another applied_file or remove it" % self.path)
        if record["format"] in OLDER_FORMATS or not exact_entry(record["password"]):
            return None  # nothing applied that can be compared: configured again and replaced
        return record

    def _sync_folder(self):
        os.fsync(self._folder)

    def remove_leftovers(self):
        """Removes the temporary files of runs that died (regular files named
        .<record name>.tmp-*); only under the lock, so none is another run's."""
        prefix = "." + self.name + ".tmp-"
        try:
            for name in os.listdir(self._folder):
                if name.startswith(prefix) and stat.S_ISREG(os.stat(name, dir_fd=self._folder,
                                                                    follow_symlinks=False).st_mode):
                    os.unlink(name, dir_fd=self._folder)
        except OSError as error:
            raise AppliedFileError("cannot remove the temporary files in %s: %s" % (self.folder_path,
                                                                                    error.strerror or error))

    def remove(self):
        """Removes the record, so that the next run configures again."""
        try:
            os.unlink(self.name, dir_fd=self._folder)
            self._sync_folder()
        except FileNotFoundError:
            pass
        except OSError as error:
            raise AppliedFileError("cannot remove applied_file %s: %s" % (self.path, error.strerror))

    def write(self, declaration, password_hash):
        """Replaces the record in one step; the file is its owner's only."""
        record = {"format": FORMAT, "declaration": declaration, "password": password_hash}
        text = json.dumps(record, indent=1, sort_keys=True).encode("utf-8") + b"\n"
        temporary = None
        try:
            while temporary is None:
                name = ".%s.tmp-%s" % (self.name, "".join(_LETTERS[byte % len(_LETTERS)] for byte in os.urandom(10)))
                try:
                    descriptor = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                         0o600, dir_fd=self._folder)
                except FileExistsError:
                    continue
                temporary = name
            with os.fdopen(descriptor, "wb") as record_file:
                os.fchmod(descriptor, 0o600)
                record_file.write(text)
                record_file.flush()
                os.fsync(descriptor)
            os.rename(temporary, self.name, src_dir_fd=self._folder, dst_dir_fd=self._folder)
            temporary = None
            self._sync_folder()
        except OSError as error:
            raise AppliedFileError("cannot write applied_file %s: %s" % (self.path, error.strerror or error))
        finally:
            if temporary is not None:
                try:
                    os.unlink(temporary, dir_fd=self._folder)
                except OSError:
                    pass  # the next run removes it under the lock
