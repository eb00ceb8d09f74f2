"""The applied record: what is trusted, what is never overwritten, the
folders it makes, its lock, and the password's hash."""
import base64
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import harness
from ansible_collections.corvane.cvclientcfg.plugins.module_utils import applied as applied_module
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import (
    AppliedFile, AppliedFileError, hash_secret, secret_matches)

NOBODY = 65534
RECORD = {"format": 2, "declaration": [{"position": 1, "key": "FILESYSTEM", "shown": "FILESYSTEM",
                                        "value": "STANDARD", "does": "enables agent 1 (FSSTANDARD)"}],
          "password": None}


def needs_root(case):
    if os.geteuid() != 0:
        case.skipTest("giving a file to another user needs root")


class Folder(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="cvclientcfg-applied.")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.base], check=False)
        self.state = os.path.join(self.base, "state")
        os.mkdir(self.state, 0o700)
        self.path = os.path.join(self.state, "applied.json")
        # A hang fails the test instead of the run; a wait on a FIFO at the
        # record's or the lock's place fails it at once.
        signal.signal(signal.SIGALRM, self.hung)
        signal.alarm(harness.RUN_SECONDS)
        self.addCleanup(signal.alarm, 0)
        watch = harness.FifoWatch(os.getpid(), [self.path, self.path + ".lock"], threading.get_native_id())
        watch.__enter__()
        self.addCleanup(lambda: self.assertFalse(watch.waited, "AppliedFile waited for the other end of a FIFO"))
        self.addCleanup(watch.__exit__)

    @staticmethod
    def hung(*ignored):
        raise AssertionError("AppliedFile hung")

    def write_record(self, content=None, mode=0o600):
        with open(self.path, "wb") as record:
            record.write(json.dumps(RECORD).encode() if content is None else content)
        os.chmod(self.path, mode)

    def snapshot(self, path):
        status = os.lstat(path)
        content = open(path, "rb").read() if stat.S_ISREG(status.st_mode) else None
        return (stat.S_IFMT(status.st_mode), stat.S_IMODE(status.st_mode), status.st_uid, content)

    def assertRefused(self, fragment, path=None):
        path = path or self.path
        before = self.snapshot(path) if os.path.lexists(path) else None
        with self.assertRaises(AppliedFileError) as refusal:
            AppliedFile(self.path).close()
        message = str(refusal.exception)
        self.assertIn(fragment, message)
        self.assertNotIn("\n", message)
        if before is not None:
            self.assertEqual(self.snapshot(path), before, "what is at %s stays as it was" % path)
        return message


class Trust(Folder):
    """As sudo and OpenSSH trust their files: root's or the user's, written by nobody else."""

    def test_a_record_and_its_folders_others_can_write_are_not_trusted(self):
        cases = [  # (folder to change, its owner, its mode, record's owner, record's mode, refused: what, why)
            ("state", 0, 0o700, 0, 0o666, ("record", "can be written by others")),
            ("state", 0, 0o700, 0, 0o620, ("record", "can be written by others")),
            ("state", 0, 0o777, 0, 0o600, ("folder", "can be written by others")),
            ("state", 0, 0o770, 0, 0o600, ("folder", "can be written by others")),
            ("state", 0, 0o1770, 0, 0o600, None),  # root's and sticky, as /tmp
            ("state", 0, 0o1777, 0, 0o600, None),
            ("state", 0, 0o755, 0, 0o644, None),
            ("", 0, 0o777, 0, 0o600, ("folder", "can be written by others")),  # a folder above
            ("", 0, 0o1777, 0, 0o600, None),
        ]
        if os.geteuid() == 0:
            cases += [
                ("state", 0, 0o700, NOBODY, 0o600, ("record", "belongs to user %d" % NOBODY)),
                ("state", NOBODY, 0o700, 0, 0o600, ("folder", "belongs to user %d" % NOBODY)),
                ("state", NOBODY, 0o1777, 0, 0o600, ("folder", "belongs to user %d" % NOBODY)),
                ("", NOBODY, 0o755, 0, 0o600, ("folder", "belongs to user %d" % NOBODY)),
            ]
        me = os.geteuid()
        for folder, folder_owner, folder_mode, owner, mode, refused in cases:
            with self.subTest(folder=folder, folder_owner=folder_owner, folder_mode=oct(folder_mode), owner=owner,
                              mode=oct(mode)):
                changed = os.path.join(self.base, folder) if folder else self.base
                self.write_record(mode=mode)
                try:
                    os.chown(self.path, owner or me, -1)
                    os.chmod(changed, folder_mode)
                    os.chown(changed, folder_owner or me, -1)
                    if refused is None:
                        applied = AppliedFile(self.path)
                        self.assertEqual(applied.record, RECORD)
                        applied.close()
                    else:
                        named = self.path if refused[0] == "record" else changed
                        self.assertIn("the %s %s " % (refused[0], named), self.assertRefused(refused[1]))
                finally:
                    os.chmod(changed, 0o700)
                    os.chown(changed, me, -1)
                    os.unlink(self.path)

    def test_a_folder_open_to_all_is_trusted_only_as_roots_and_sticky(self):
        # Run as another user, who owns the folder: only root's such folder is trusted.
        needs_root(self)
        os.chmod(self.base, 0o755)
        # A copy the other user can read, beside the record.
        shutil.copy(applied_module.__file__, os.path.join(self.base, "applied.py"))
        program = ("import sys; sys.path.insert(0, %r)\n"
                   "from applied import AppliedFile, AppliedFileError\n"
                   "try:\n    AppliedFile(%r).close(); print('trusted')\n"
                   "except AppliedFileError as error:\n    print(error)\n") % (self.base, self.path)
        os.chown(self.state, NOBODY, -1)
        refused = "applied_file is not trusted: the folder %s can be written by others than its owner (mode 1777)"
        for mode, expected in ((0o700, "trusted"), (0o1777, refused % self.state), (0o1755, "trusted")):
            with self.subTest(mode=oct(mode)):
                os.chmod(self.state, mode)
                run = subprocess.run([sys.executable, "-c", program], capture_output=True, timeout=harness.RUN_SECONDS,
                                     preexec_fn=lambda: os.setuid(NOBODY), check=False, text=True)
                # The whole line: "not trusted" holds "trusted".
                self.assertEqual(run.stdout, expected + "\n", run.stderr)

    def test_a_folder_through_a_symbolic_link_is_judged_where_it_leads(self):
        loose = os.path.join(self.base, "loose")
        os.mkdir(loose)
        os.chmod(loose, 0o777)
        link = os.path.join(self.base, "link")
        for target, trusted in ((self.state, True), (loose, False)):
            with self.subTest(target=target):
                os.symlink(target, link)
                try:
                    applied = AppliedFile(os.path.join(link, "applied.json"))
                    self.assertTrue(trusted, "a folder others can write, reached through a link, is trusted")
                    self.assertEqual(applied.path, os.path.join(os.path.realpath(target), "applied.json"))
                    applied.close()
                except AppliedFileError as error:
                    self.assertFalse(trusted, error)
                    self.assertIn(loose, str(error))
                finally:
                    os.unlink(link)


class WhatIsAtThePath(Folder):
    """Only a record of the engines is read; nothing else there is ever overwritten."""

    def test_anything_but_a_record_is_refused_and_left_as_it_is(self):
        foreign = [b'{"log-level": "info"}', b"[]", b'{"format": 3, "declaration": []}',
                   b'{"format": true, "declaration": []}', b'{"format": 2.0, "declaration": []}',
                   b'{"format": "2", "declaration": []}', b'{"format": 2, "declaration": {}}',
                   b'{"format": 2}', b"not JSON", b"", b'{"format": 2, "declaration": [], "x": "\xff"}']
        for content in foreign:
            with self.subTest(content=content):
                self.write_record(content, 0o644)
                self.assertIn(self.path, self.assertRefused("holds no record of this module"))

    def test_a_fifo_a_folder_a_socket_and_links_are_refused_at_once(self):
        target = os.path.join(self.base, "record.json")
        with open(target, "w", encoding="utf-8") as record:
            json.dump(RECORD, record)
        makers = {
            "fifo": lambda: os.mkfifo(self.path, 0o600),
            "folder": lambda: os.mkdir(self.path, 0o700),
            "link to a folder": lambda: os.symlink(self.base, self.path),
            "link to a record": lambda: os.symlink(target, self.path),
            "socket": lambda: socket.socket(socket.AF_UNIX).bind(self.path),
        }
        for name, make in makers.items():
            with self.subTest(name=name):
                make()
                try:
                    self.assertIn(self.path, self.assertRefused("is not a regular file"))
                finally:
                    (os.rmdir if name == "folder" else os.unlink)(self.path)

    def test_records_of_the_formats_of_the_engines(self):
        for record, read in (({"format": 1, "declaration": ["record 1: A=B: x"], "password": None}, None),
                             (RECORD, RECORD)):
            with self.subTest(format=record["format"]):
                self.write_record(json.dumps(record).encode())
                applied = AppliedFile(self.path)
                self.assertEqual(applied.record, read)
                applied.close()


class Writing(Folder):
    def test_folders_it_makes_are_the_owners_whatever_the_umask(self):
        # 0 would leave them open to all, 0777 closed to their owner too.
        for umask in (0, 0o777):
            with self.subTest(umask=oct(umask)):
                path = os.path.join(self.state, "a", "b", "applied.json")
                previous = os.umask(umask)
                try:
                    applied = AppliedFile(path)
                    applied.write(RECORD["declaration"], None)
                    applied.close()
                finally:
                    os.umask(previous)
                for made, mode in (("a", 0o700), ("a/b", 0o700), ("a/b/applied.json", 0o600),
                                   ("a/b/applied.json.lock", 0o600)):
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.state, made)).st_mode), mode, made)
                self.assertEqual(sorted(os.listdir(os.path.join(self.state, "a", "b"))),
                                 ["applied.json", "applied.json.lock"], "no temporary file is left")
                with open(path, encoding="utf-8") as record:
                    self.assertEqual(json.load(record), RECORD)
                subprocess.run(["rm", "-rf", os.path.join(self.state, "a")], check=True)

    def test_a_folder_another_run_made_is_left_as_it_made_it(self):
        # Its folder keeps its mode, the ones below are made.
        os.mkdir(os.path.join(self.state, "a"), 0o750)
        AppliedFile(os.path.join(self.state, "a", "b", "c", "applied.json")).close()
        for made, mode in (("a", 0o750), ("a/b", 0o700), ("a/b/c", 0o700)):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.state, made)).st_mode), mode, made)

    def test_check_mode_makes_nothing_and_reads_what_is_there(self):
        applied = AppliedFile(os.path.join(self.state, "a", "applied.json"), check_mode=True)
        self.assertIsNone(applied.record)
        applied.close()
        self.write_record()
        applied = AppliedFile(self.path, check_mode=True)
        self.assertEqual(applied.record, RECORD)
        applied.close()
        self.assertEqual(os.listdir(self.state), ["applied.json"])

    def test_a_removed_record_is_nothing_applied(self):
        self.write_record()
        applied = AppliedFile(self.path)
        applied.remove()
        applied.remove()  # twice: nothing left to remove is no failure
        applied.close()
        applied = AppliedFile(self.path)
        self.assertIsNone(applied.record)
        applied.close()

    def test_a_lock_file_that_is_no_regular_file_is_refused(self):
        for make in (lambda lock: os.symlink(self.base, lock), lambda lock: os.mkfifo(lock, 0o600)):
            lock = self.path + ".lock"
            make(lock)
            try:
                self.assertIn(lock, self.assertRefused("is not a regular file", lock))
            finally:
                os.unlink(lock)


class TheLock(Folder):
    """One lock for both engines: flock on <applied_file>.lock, held until close()."""

    def waiting(self, child, lock):
        """Whether child waits for an flock on the file lock, as /proc/locks tells."""
        inode = os.stat(lock).st_ino
        with open("/proc/locks", encoding="ascii") as locks:
            for line in locks:
                fields = line.split()
                if "->" in fields and "FLOCK" in fields and str(child.pid) in fields and \
                        fields[fields.index("->") + 5].endswith(":%d" % inode):
                    return True
        return False

    def test_a_second_run_waits_for_the_lock_before_it_reads_the_record(self):
        lock = self.path + ".lock"
        holder = AppliedFile(self.path)  # the first run
        program = ("import sys; sys.path.insert(0, %r)\n"
                   "from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import AppliedFile\n"
                   "applied = AppliedFile(%r); print(applied.record is not None)\n") % (harness.COLLECTIONS,
                                                                                     self.path)
        child = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE)
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        deadline = time.monotonic() + harness.RUN_SECONDS
        while not self.waiting(child, lock):
            self.assertIsNone(child.poll(), "the second run did not wait for the lock")
            self.assertLess(time.monotonic(), deadline, "the second run never waited for the lock")
            time.sleep(0.02)
        holder.write(RECORD["declaration"], None)
        holder.close()
        out, _ = child.communicate(timeout=harness.RUN_SECONDS)
        self.assertEqual(out, b"True\n", "the second run read the record the first wrote")


    def test_check_mode_waits_for_a_run_that_writes_and_makes_no_lock(self):
        lock = self.path + ".lock"
        program = ("import sys; sys.path.insert(0, %r)\n"
                   "from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import AppliedFile\n"
                   "applied = AppliedFile(%r, check_mode=True); print(applied.record is not None)\n"
                   ) % (harness.COLLECTIONS, self.path)
        # No lock file: check mode reads without one and makes none.
        self.assertEqual(subprocess.run([sys.executable, "-c", program], capture_output=True,
                                        timeout=harness.RUN_SECONDS, check=True).stdout, b"False\n")
        self.assertFalse(os.path.lexists(lock))
        holder = AppliedFile(self.path)  # a run that may write
        child = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE)
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        deadline = time.monotonic() + harness.RUN_SECONDS
        while not self.waiting(child, lock):
            self.assertIsNone(child.poll(), "check mode read the record while a run held the lock")
            self.assertLess(time.monotonic(), deadline, "check mode never waited for the lock")
            time.sleep(0.02)
        holder.write(RECORD["declaration"], None)
        holder.close()
        self.assertEqual(child.communicate(timeout=harness.RUN_SECONDS)[0], b"True\n")


class ThroughTheCheckedFolder(Folder):
    """A link on the path swapped after the check changes nothing."""

    def test_a_link_swapped_after_the_check_leads_nowhere_else(self):
        elsewhere = os.path.join(self.base, "elsewhere")
        os.mkdir(elsewhere, 0o700)
        link = os.path.join(self.base, "link")
        os.symlink(self.state, link)
        applied = AppliedFile(os.path.join(link, "applied.json"))
        os.unlink(link)
        os.symlink(elsewhere, link)
        applied.write(RECORD["declaration"], None)
        applied.remove_leftovers()
        applied.close()
        self.assertEqual(sorted(os.listdir(self.state)), ["applied.json", "applied.json.lock"])
        self.assertEqual(os.listdir(elsewhere), [])

    def test_a_link_of_another_user_in_a_sticky_folder_is_not_followed(self):
        needs_root(self)
        shared = os.path.join(self.base, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        link = os.path.join(shared, "state")
        os.symlink(self.state, link)
        for owner, trusted in ((0, True), (NOBODY, False)):
            with self.subTest(owner=owner):
                os.lchown(link, owner, -1)
                if trusted:
                    AppliedFile(os.path.join(link, "applied.json")).close()
                    continue
                with self.assertRaises(AppliedFileError) as refusal:
                    AppliedFile(os.path.join(link, "applied.json"))
                self.assertEqual(str(refusal.exception),
                                 "applied_file is not trusted: the symbolic link %s in the sticky folder %s belongs "
                                 "to user %d, neither root nor this module's user" % (link, shared, NOBODY))


class PasswordHash(unittest.TestCase):
    def test_either_engines_hash_is_verified(self):
        for kdf in ("scrypt", "pbkdf2_sha256"):
            with self.subTest(kdf=kdf):
                entry = hash_secret(b"p\xe4ss", kdf)
                self.assertEqual(entry["kdf"], kdf)
                self.assertEqual(len(base64.b64decode(entry["salt"])), 16)
                self.assertEqual(len(base64.b64decode(entry["hash"])), 32)
                if kdf == "scrypt":
                    self.assertEqual((entry["n"], entry["r"], entry["p"]), (16384, 8, 1))
                else:
                    self.assertEqual(entry["rounds"], 600000)
                self.assertTrue(secret_matches(entry, b"p\xe4ss"))
                self.assertFalse(secret_matches(entry, b"p\xe4sS"))
                self.assertFalse(secret_matches(entry, None))
                self.assertNotEqual(hash_secret(b"p\xe4ss", kdf)["salt"], entry["salt"])

    def test_only_the_engines_two_entries_are_believed(self):
        scrypt, pbkdf2 = hash_secret(b"x", "scrypt"), hash_secret(b"x", "pbkdf2_sha256")
        cases = [  # (entry, believed)
            (None, True), (scrypt, True), (pbkdf2, True),
            (dict(scrypt, n=2), False), (dict(scrypt, n=32768), False), (dict(scrypt, r=16), False),
            (dict(scrypt, p=2000), False), (dict(scrypt, n=16384.0), False), (dict(scrypt, p=True), False),
            (dict(pbkdf2, rounds=1), False), (dict(pbkdf2, rounds=2 ** 31 - 1), False),
            (dict(pbkdf2, rounds=600001), False), (dict(pbkdf2, rounds="600000"), False),
            (dict(scrypt, salt=""), False), (dict(scrypt, salt=base64.b64encode(b"s" * 15).decode()), False),
            (dict(scrypt, salt=base64.b64encode(b"s" * 17).decode()), False),
            (dict(scrypt, hash=base64.b64encode(b"h" * 31).decode()), False),
            (dict(scrypt, extra=1), False), (dict(pbkdf2, n=16384), False),
            (dict(scrypt, kdf="pbkdf2_sha256"), False), (dict(scrypt, kdf="md5"), False),
            ({key: value for key, value in scrypt.items() if key != "p"}, False), ([], False), ("x", False),
        ]
        for entry, believed in cases:
            with self.subTest(entry=entry):
                self.assertIs(applied_module.exact_entry(entry), believed)
                if entry is not None and not believed:
                    self.assertFalse(secret_matches(entry, b"x"))

    def test_no_password_and_entries_that_are_no_hash(self):
        self.assertIsNone(hash_secret(None))
        self.assertTrue(secret_matches(None, None))
        self.assertFalse(secret_matches(None, b"x"))
        good = hash_secret(b"x", "scrypt")
        for broken in ({}, {"kdf": "md5", "salt": "", "hash": ""}, dict(good, salt="!"), dict(good, n=3),
                       dict(good, n=2 ** 40), dict(good, kdf="pbkdf2_sha256"), "x", dict(good, hash=None)):
            with self.subTest(broken=broken):
                self.assertFalse(secret_matches(broken, b"x"))
