"""The cases both engines share (tests/contract): what is at the record's
place, who owns it and its folders, and the records each engine wrote. The
verdicts are the Puppet module's too."""
import base64
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import harness
from ansible_collections.corvane.cvclientcfg.plugins.module_utils import applied as applied_module
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import (
    AppliedFile, AppliedFileError, exact_entry, secret_matches)
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.run import diff_text

RECORD = {"format": 2, "declaration": [], "password": None}
DECLARATION = ";FILESYSTEM=STANDARD;CVUSER_NAME=operator"
# Another user than the engine's and root, as a number (no account needed).
NOBODY, ANOTHER = 65534, 65533
# The address space of a run of the trust cases: far less than a record
# larger than 8 MiB would take if it were read whole.
ADDRESS_SPACE = 512 * 1024 * 1024

# One run of AppliedFile in a process of the engine's user: prints the verdict.
VERDICT = """
import json, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (%(limit)d, %(limit)d))
sys.path.insert(0, %(folder)r)
from applied import AppliedFile, AppliedFileError
try:
    applied = AppliedFile(%(path)r, check_mode=%(check)r)
    record = applied.record
    if not %(check)r:
        applied.write([], None)
    applied.close()
    print(json.dumps({"verdict": "trusted", "record": record}))
except AppliedFileError as error:
    print(json.dumps({"verdict": "refused", "message": str(error)}))
"""


def texts(case):
    return base64.b64decode(case["text_base64"]) if "text_base64" in case else case["text"].encode("utf-8")


def tree(folder):
    """What is in folder, links not followed: (path, type, mode, owner, content or size)."""
    found = []
    for top, folders, files in os.walk(folder):
        for name in sorted(folders + files):
            path = os.path.join(top, name)
            status = os.lstat(path)
            content = status.st_size
            if stat.S_ISREG(status.st_mode) and status.st_size < 1024 * 1024:
                with open(path, "rb") as opened:
                    content = opened.read()
            elif stat.S_ISLNK(status.st_mode):
                content = os.readlink(path)
            found.append((os.path.relpath(path, folder), stat.S_IFMT(status.st_mode), stat.S_IMODE(status.st_mode),
                          status.st_uid, content))
    return sorted(found)


class ForgedRecords(unittest.TestCase):
    """Texts at the record's place: believed, nothing applied, or refused and left."""

    def setUp(self):
        self.cases = harness.contract("forged_records.json")["cases"]
        self.folder = tempfile.mkdtemp(prefix="cvclientcfg-forged.")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "applied.json")

    def test_each_text_has_the_shared_verdict(self):
        for case in self.cases:
            for check in (False, True):
                with self.subTest(case=case["name"], check=check):
                    with open(self.path, "wb") as record:
                        record.write(texts(case))
                    os.chmod(self.path, 0o600)
                    try:
                        applied = AppliedFile(self.path, check)
                    except AppliedFileError as error:
                        self.assertEqual(case["verdict"], "refused", error)
                        with open(self.path, "rb") as record:
                            self.assertEqual(record.read(), texts(case), "left as it is")
                        continue
                    verdict = "nothing_applied" if applied.record is None else "record"
                    applied.close()
                    self.assertEqual(verdict, case["verdict"])

    def test_no_derivation_runs_on_a_password_entry_other_than_the_engines(self):
        real = applied_module._derive
        derived = []
        applied_module._derive = lambda *arguments: derived.append(arguments[2]) or real(*arguments)
        self.addCleanup(setattr, applied_module, "_derive", real)
        for case in self.cases:
            entry = json.loads(texts(case)).get("password") if case["verdict"] == "nothing_applied" else None
            if isinstance(entry, dict):
                with self.subTest(case=case["name"]):
                    self.assertFalse(exact_entry(entry))
                    self.assertFalse(secret_matches(entry, b"x"))
        self.assertEqual(derived, [])

    def test_the_module_configures_over_nothing_applied_and_leaves_what_it_refuses(self):
        harness.needs_new_tool(self)
        for case in self.cases:
            with self.subTest(case=case["name"]):
                host = harness.Host(self)
                os.mkdir(os.path.dirname(host.applied_file), 0o700)
                with open(host.applied_file, "wb") as record:
                    record.write(texts(case))
                os.chmod(host.applied_file, 0o600)
                result = host.run(declaration=DECLARATION, password="pw")
                if case["verdict"] == "refused":
                    self.assertTrue(result["failed"] and not result["changed"], result)
                    self.assertEqual(host.commands(), [])
                    with open(host.applied_file, "rb") as record:
                        self.assertEqual(record.read(), texts(case))
                    continue
                # Nothing applied: configured at once; a record: checked first.
                expected = ["configure"] if case["verdict"] == "nothing_applied" else ["check", "configure"]
                self.assertEqual(host.commands(), expected, result)
                with open(host.applied_file, encoding="utf-8") as record:
                    written = json.load(record)
                self.assertTrue(exact_entry(written["password"]) and written["password"] is not None, written)
                self.assertTrue(secret_matches(written["password"], b"pw"))


class TrustCases(unittest.TestCase):
    """Owners, modes, sticky folders, links and FIFOs on the record's path,
    as root and as an unprivileged engine's user."""

    def setUp(self):
        table = harness.contract("trust_cases.json")
        self.cases, self.record = table["cases"], table["record"]
        self.code = tempfile.mkdtemp(prefix="cvclientcfg-trust-code.")
        self.addCleanup(shutil.rmtree, self.code, True)
        os.chmod(self.code, 0o755)
        shutil.copy(applied_module.__file__, os.path.join(self.code, "applied.py"))
        os.chmod(os.path.join(self.code, "applied.py"), 0o644)

    def arrange(self, scratch, steps, owners):
        for step in steps:
            kind = next(kind for kind in ("folder", "file", "fifo", "link") if kind in step)
            path = os.path.join(scratch, step[kind])
            owner = owners[step["owner"]]
            if kind == "folder":
                os.mkdir(path)
            elif kind == "file":
                with open(path, "wb") as made:
                    if step.get("content") == "record":
                        # Padded with JSON white space to the size, if one is given.
                        text = json.dumps(RECORD).encode()
                        made.write(text + b" " * (step.get("size", len(text)) - len(text)))
                    elif "size" in step:
                        made.truncate(step["size"])
            elif kind == "fifo":
                os.mkfifo(path)
            else:
                os.symlink(step["to"], path)
                os.lchown(path, owner, owner)
                continue
            os.chown(path, owner, owner)
            os.chmod(path, int(step["mode"], 8) | (stat.S_ISVTX if step.get("sticky") else 0))

    def verdict(self, case, user, check):
        """Arranges case in a scratch folder of user (None: this process's)
        and runs AppliedFile there as that user; returns its verdict and the
        scratch folder's tree before and after."""
        me = os.geteuid() if user is None else user
        owners = {"self": me, "root": 0, "other": ANOTHER if me == NOBODY else NOBODY}
        scratch = tempfile.mkdtemp(prefix="cvclientcfg-trust.", dir="/tmp")
        self.addCleanup(subprocess.run, ["rm", "-rf", scratch], check=False)
        os.chown(scratch, me, me)
        self.arrange(scratch, case["arrange"], owners)
        before = tree(scratch)

        def become():
            if user is not None:
                os.setgroups([])
                os.setresgid(user, user, user)
                os.setresuid(user, user, user)

        program = VERDICT % dict(limit=ADDRESS_SPACE, folder=self.code, path=os.path.join(scratch, self.record),
                                 check=check)
        fifos = [os.path.join(scratch, step["fifo"]) for step in case["arrange"] if "fifo" in step]
        process = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, cwd="/", preexec_fn=become)
        with harness.FifoWatch(process.pid, fifos) as watch:
            try:
                out, err = process.communicate(timeout=harness.RUN_SECONDS)
            finally:
                process.kill()
                process.wait()
        self.assertFalse(watch.waited, "the run waited for the other end of a FIFO on the record's path")
        self.assertEqual(process.returncode, 0, err[-2000:])
        return json.loads(out), before, tree(scratch)

    def run_cases(self, user):
        arrangeable = os.geteuid() == 0
        for case in self.cases:
            owners = set(step["owner"] for step in case["arrange"]) - {"self"}
            if owners and not arrangeable:
                continue  # the test's user cannot give files to others
            for check in (False, True):
                with self.subTest(case=case["name"], check=check):
                    answer, before, after = self.verdict(case, user, check)
                    # The exact verdict: a message of a refusal holds "trusted" too.
                    self.assertEqual(answer["verdict"], case["verdict"], answer)
                    if answer["verdict"] == "refused":
                        self.assertNotIn("\n", answer["message"])
                        # The lock is taken before anything is read, so a
                        # run may have made it; it is never removed, since
                        # another run may hold it.
                        made = [entry for entry in after if entry not in before]
                        self.assertEqual([entry for entry in after if entry not in made], before)
                        self.assertIn([entry[0] for entry in made], ([], [self.record + ".lock"]),
                                      "a refused run leaves every file as it is")
                    elif any(step.get("content") == "record" and step.get("file") == self.record
                             for step in case["arrange"]):
                        self.assertEqual(answer["record"], RECORD)
                    if check:
                        self.assertEqual(after, before, "check mode makes and writes nothing")

    def test_as_this_user(self):
        self.run_cases(None)

    def test_as_an_unprivileged_user(self):
        if os.geteuid() != 0:
            self.skipTest("arranging the owners of another user needs root")
        self.run_cases(NOBODY)


class RecordsOfBothEngines(unittest.TestCase):
    """tests/contract/records: what each engine wrote, believed by this one."""

    def setUp(self):
        self.folder = os.path.join(harness.CONTRACT, "records")
        self.fixtures = sorted(glob.glob(os.path.join(self.folder, "*.json")))
        self.fixtures = [path for path in self.fixtures if os.path.basename(path) != "passwords.json"]
        with open(os.path.join(self.folder, "passwords.json"), encoding="utf-8") as passwords:
            self.passwords = json.load(passwords)
        self.assertTrue(any(os.path.basename(path).startswith("ansible-") for path in self.fixtures))

    def fixture(self, path):
        with open(path, encoding="utf-8") as record:
            record = json.load(record)
        name = os.path.basename(path)
        password = self.passwords.get(name, self.passwords.get(name[:-len(".json")]))
        # A record without a password needs no entry.
        if password is None:
            self.assertIsNone(record["password"], "%s has no password in passwords.json" % name)
        return record, password

    def test_every_record_meets_the_schema_and_is_believed(self):
        for path in self.fixtures:
            with self.subTest(fixture=os.path.basename(path)):
                record, password = self.fixture(path)
                harness.assert_record_valid(self, record)
                scratch = tempfile.mkdtemp(prefix="cvclientcfg-fixture.")
                self.addCleanup(shutil.rmtree, scratch, True)
                placed = os.path.join(scratch, "applied.json")
                shutil.copy(path, placed)
                os.chmod(placed, 0o600)
                applied = AppliedFile(placed)
                self.assertEqual(applied.record, record)
                applied.close()
                given = None if password is None else password.encode("utf-8")
                self.assertTrue(secret_matches(record["password"], given))
                self.assertFalse(secret_matches(record["password"], (password or "") .encode("utf-8") + b"x"))

    def test_the_module_takes_over_from_every_record(self):
        harness.needs_new_tool(self)
        for path in self.fixtures:
            with self.subTest(fixture=os.path.basename(path)):
                record, password = self.fixture(path)
                host = harness.Host(self)
                os.mkdir(os.path.dirname(host.applied_file), 0o700)
                shutil.copy(path, host.applied_file)
                os.chmod(host.applied_file, 0o600)
                result = host.run(declaration=DECLARATION, password=password, check=True, diff=True)
                mark = "" if password is None else "***"
                # Believed: the record's declaration is what was applied, its password the one given.
                self.assertEqual(result["diff"]["before"], diff_text(record["declaration"], mark), result)
                if password is not None:
                    self.assertTrue(result["diff"]["after"].endswith("password: ***\n"), result["diff"])
