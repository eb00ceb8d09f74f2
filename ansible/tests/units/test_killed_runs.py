"""Runs killed at each moment (SIGKILL, which nothing can catch): the host,
as the library stand-in recorded what it configured, and the applied record
agree afterwards, and no temporary file is left."""
import glob
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import AppliedFile

DECLARATION = ";FILESYSTEM=STANDARD;CVUSER_NAME=operator"
# Kills the process at a moment of writing the record's temporary file.
KILL_AT = """
import os, signal
_real = os.%(call)s
def _killing(*arguments, **options):
    if %(condition)s:
        os.kill(os.getpid(), signal.SIGKILL)
    return _real(*arguments, **options)
os.%(call)s = _killing
"""
MOMENTS = {  # the temporary file written but not synced, and synced but not renamed
    "written": dict(call="fsync", condition="os.readlink('/proc/self/fd/%d' % arguments[0]).rsplit('/', 1)[-1]"
                                             ".startswith('.applied.json.tmp-')"),
    "synced": dict(call="rename", condition="str(arguments[0]).startswith('.applied.json.tmp-')"),
}


def leftovers(folder):
    return sorted(os.path.basename(path) for path in glob.glob(os.path.join(folder, ".applied.json.tmp-*")))


def wait_until(case, condition, process, what):
    """Waits for condition() while process lives, as long as a run may take."""
    deadline = time.monotonic() + harness.RUN_SECONDS
    while not condition():
        case.assertIsNone(process.poll(), "the run ended before %s" % what)
        case.assertLess(time.monotonic(), deadline, "never %s" % what)
        time.sleep(0.02)


class KilledWhileWriting(unittest.TestCase):
    """At the level of the record: a temporary file left by a killed run."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="cvclientcfg-killed.")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "applied.json")

    def test_the_next_run_removes_what_a_run_killed_while_writing_left(self):
        for moment, kill in MOMENTS.items():
            with self.subTest(moment=moment):
                program = (KILL_AT % kill) + (
                    "import sys; sys.path.insert(0, %r)\n"
                    "from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import AppliedFile, "
                    "hash_secret\n"
                    "AppliedFile(%r).write([], hash_secret(b'pw'))\n") % (harness.COLLECTIONS, self.path)
                run = subprocess.run([sys.executable, "-c", program], capture_output=True,
                                     timeout=harness.RUN_SECONDS, check=False)
                self.assertEqual(run.returncode, -signal.SIGKILL, run.stderr)
                left = leftovers(self.folder)
                self.assertEqual(len(left), 1, "the killed run left its temporary file, named for the record")
                with open(os.path.join(self.folder, left[0]), encoding="utf-8") as whole:
                    self.assertIsNotNone(json.load(whole)["password"], "a whole record, the password's hash in it")
                # Neither check mode (which makes and removes nothing) nor
                # the lock's holder of another run removes it before the lock.
                AppliedFile(self.path, check_mode=True).close()
                self.assertEqual(leftovers(self.folder), left)
                applied = AppliedFile(self.path)
                applied.remove_leftovers()
                applied.close()
                self.assertEqual(leftovers(self.folder), [])

    def test_only_regular_temporary_files_of_the_record_are_removed(self):
        kept = {".applied.json.tmp-fifo": lambda path: os.mkfifo(path),
                ".applied.json.tmp-folder": lambda path: os.mkdir(path),
                ".applied.json.tmp-link": lambda path: os.symlink(self.path + ".elsewhere", path),
                ".other.json.tmp-x": lambda path: open(path, "w").close(),
                "applied.json.tmp-x": lambda path: open(path, "w").close()}
        for name, make in kept.items():
            make(os.path.join(self.folder, name))
        open(self.path + ".elsewhere", "w").close()
        open(os.path.join(self.folder, ".applied.json.tmp-AbC123xyZ0"), "w").close()
        applied = AppliedFile(self.path)
        applied.remove_leftovers()
        applied.close()
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(list(kept) + ["applied.json.elsewhere", "applied.json.lock"]))


class KilledModule(unittest.TestCase):
    """The module killed during the configure and while it writes the record."""

    def setUp(self):
        harness.needs_new_tool(self)
        self.host = harness.Host(self)
        self.gate = os.path.join(self.host.folder, "gate")
        self.hold = os.path.join(self.host.folder, "hold")
        self.configuring = os.path.join(self.host.folder, "configuring")
        os.mkfifo(self.gate)
        # While hold exists, the tool tells its pid and waits at the gate before it configures.
        self.host.write_tool('case " $* " in *" configure "*) if [ -e %s ]; then echo $$ >%s; read line <%s; fi;; '
                             'esac' % (self.hold, self.configuring, self.gate))

    def record(self):
        with open(self.host.applied_file, encoding="utf-8") as record:
            return json.load(record)

    def waits_for_lock(self, process):
        inode = os.stat(self.host.applied_file + ".lock").st_ino
        with open("/proc/locks", encoding="ascii") as locks:
            return any("->" in line.split() and str(process.pid) in line.split() and ":%d " % inode in line + " "
                       for line in locks)

    def agree(self, declaration, password):
        """The host configured declaration last, the record says so, and the next run changes nothing."""
        self.assertTrue(self.host.received().endswith(declaration.encode() + b";CVUSER_PWD=" + password.encode()),
                        self.host.received())
        self.assertEqual(leftovers(os.path.dirname(self.host.applied_file)), [])
        self.host.forget()
        result = self.host.run(declaration=declaration, password=password)
        self.assertFalse(result["changed"] or result.get("failed"), result)
        self.assertEqual(self.host.configure_calls(), [])

    def test_killed_during_the_configure_the_tool_keeps_the_lock(self):
        first = DECLARATION + ";CVUSER_DOMAIN=B"
        open(self.hold, "w").close()
        killed = self.host.start(declaration=first, password="pw")
        self.addCleanup(killed.wait)
        self.addCleanup(killed.kill)
        wait_until(self, lambda: os.path.exists(self.configuring) and os.path.getsize(self.configuring), killed,
                   "the tool configured (%r)" % (killed.stdout.peek() if killed.poll() is not None else b""))
        with open(self.configuring, encoding="ascii") as told:
            orphan = int(told.read())
        killed.kill()  # SIGKILL
        killed.wait()
        os.unlink(self.hold)  # the next run's tool passes the gate
        self.assertFalse(os.path.exists(self.host.applied_file), "the record is gone before the tool configures")
        # The next run, with another declaration, while the orphan tool still waits.
        following = DECLARATION + ";CVUSER_DOMAIN=C"
        run = self.host.start(declaration=following, password="pw")
        self.addCleanup(run.wait)
        self.addCleanup(run.kill)
        deadline = time.monotonic() + harness.RUN_SECONDS
        while run.poll() is None and not self.waits_for_lock(run):
            self.assertLess(time.monotonic(), deadline, "the next run neither waited for the lock nor ended")
            time.sleep(0.02)
        try:
            watch = os.pidfd_open(orphan)
        except ProcessLookupError:
            self.fail("the tool died with the module")
        with open(self.gate, "w", encoding="ascii") as gate:
            gate.write("go\n")
        select.select([watch], [], [], harness.RUN_SECONDS)
        os.close(watch)
        result = json.loads(run.communicate(timeout=harness.RUN_SECONDS)[0])
        self.assertTrue(result["changed"] and not result.get("failed"), result)
        self.assertEqual(self.record()["declaration"], result["explanation"])
        self.agree(following, "pw")

    def test_killed_while_the_tool_configures_a_change_what_was_applied_before_is_configured_again(self):
        # The host may hold the change, whole or in part: the record of what
        # was applied before may not survive the run.
        self.host.run(declaration=DECLARATION, password="pw")
        open(self.hold, "w").close()
        killed = self.host.start(declaration=DECLARATION + ";CVUSER_DOMAIN=B", password="pw")
        self.addCleanup(killed.wait)
        self.addCleanup(killed.kill)
        wait_until(self, lambda: os.path.exists(self.configuring) and os.path.getsize(self.configuring), killed,
                   "the tool configured (%r)" % (killed.stdout.peek() if killed.poll() is not None else b""))
        with open(self.configuring, encoding="ascii") as told:
            watch = os.pidfd_open(int(told.read()))
        killed.kill()  # SIGKILL
        killed.wait()
        self.assertFalse(os.path.exists(self.host.applied_file), "the record is gone before the tool configures")
        # The orphan tool configures the change and ends.
        os.unlink(self.hold)
        with open(self.gate, "w", encoding="ascii") as gate:
            gate.write("go\n")
        select.select([watch], [], [], harness.RUN_SECONDS)
        os.close(watch)
        self.host.forget()
        result = self.host.run(declaration=DECLARATION, password="pw")
        self.assertTrue(result["changed"] and not result.get("failed"), result)
        self.agree(DECLARATION, "pw")

    def test_killed_while_writing_the_record_the_next_run_configures_and_cleans(self):
        for moment, kill in MOMENTS.items():
            with self.subTest(moment=moment):
                self.host.run(declaration=DECLARATION, password="pw")
                self.host.forget()
                declaration = DECLARATION + ";CVUSER_DOMAIN=" + moment
                killed = self.host.start(declaration=declaration, password="pw2", prelude=KILL_AT % kill)
                output = killed.communicate(timeout=harness.RUN_SECONDS)[0]
                self.assertEqual(killed.returncode, -signal.SIGKILL, output)
                self.assertEqual(len(leftovers(os.path.dirname(self.host.applied_file))), 1)
                self.assertFalse(os.path.exists(self.host.applied_file))
                result = self.host.run(declaration=declaration, password="pw2")
                self.assertTrue(result["changed"] and not result.get("failed"), result)
                self.agree(declaration, "pw2")
