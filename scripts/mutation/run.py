#!/usr/bin/python3
"""A mutation campaign: applies each fault of a table, one at a time, to a
clean copy of the tree, runs the tests of the fault's component, and prints
per component how many faults the tests caught, with every survivor named
by file and line. See README.md beside this file.

Run: run.py TABLE [--work FOLDER] [--revision REV] [--component NAME]...
              [--timeout SECONDS] [--build-timeout SECONDS] [--jobs N]
              [--source REPOSITORY --components FILE]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The tree this script is in, unless --source names another.
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The library's tests carry the labels of their areas (tests/README.md).
LIBRARY_LABELS = "^(agents|boundary|configuration|declaration|groups|lifecycle|locale|packaging|reliability|run)$"

# Each component: the narrowest command that runs all of its tests, in the
# copy {tree}, with the build folder {build} and the campaign's folder
# {work}; "build" runs before the tests. Every component here tests against
# the built library or tool, so each builds first: after a fault of the
# library is reverted, the next fault's tests must not meet its build.
COMPONENTS = {
    "library": {
        "build": ["cmake", "--build", "{build}", "-j", "{jobs}"],
        "test": ["ctest", "--test-dir", "{build}", "-j", "{jobs}", "--no-tests=error", "-L", LIBRARY_LABELS],
    },
    "tool": {
        "build": ["cmake", "--build", "{build}", "-j", "{jobs}"],
        "test": ["ctest", "--test-dir", "{build}", "-j", "{jobs}", "--no-tests=error", "-L", "^cli$"],
    },
    "python": {
        "build": ["cmake", "--build", "{build}", "-j", "{jobs}"],
        "test": ["ctest", "--test-dir", "{build}", "--no-tests=error", "-L", "^python$"],
    },
    "collection": {
        "build": ["cmake", "--build", "{build}", "-j", "{jobs}"],
        "test": ["/usr/bin/python3", "{tree}/ansible/tests/units/run.py", "{work}/collections", "{build}/bin/cvclientcfg",
                 "{build}/lib/libcvclientcfg_library_stand_in.so", "{build}/lib/libcvclientcfg.so.1"],
        "environment": {"PYTHONDONTWRITEBYTECODE": "1"},
    },
    "puppet": {
        "build": ["cmake", "--build", "{build}", "-j", "{jobs}"],
        "test": ["rake", "spec"],
        "cwd": "{tree}/puppet",
        "environment": {"CVCLIENTCFG_TOOL": "{build}/bin/cvclientcfg",
                        "CVCLIENTCFG_STAND_IN": "{build}/lib/libcvclientcfg_library_stand_in.so"},
    },
}
# Made once in a new copy, before the first fault: the build the components'
# tests run against, and the collection where Ansible looks for it.
SETUP = [
    ["cmake", "-S", "{tree}", "-B", "{build}", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
    ["cmake", "--build", "{build}", "-j", "{jobs}"],
]
FIELDS = ("id", "component", "file", "find", "replace")


class CampaignError(Exception):
    """The campaign cannot go on; its message says why in one line."""


def read_table(path, components):
    try:
        with open(path, encoding="utf-8") as table:
            faults = json.load(table)
    except (OSError, ValueError) as error:
        raise CampaignError("cannot read the table %s: %s" % (path, error))
    if isinstance(faults, dict):
        faults = faults.get("faults")
    if not isinstance(faults, list) or not faults:
        raise CampaignError("the table %s holds no list of faults" % path)
    seen = set()
    for number, fault in enumerate(faults, 1):
        if not isinstance(fault, dict):
            raise CampaignError("fault %d of the table is not an object" % number)
        # Every field a text, and none empty but the replacement.
        missing = [field for field in FIELDS
                   if not isinstance(fault.get(field), str) or (fault[field] == "" and field != "replace")]
        if missing:
            raise CampaignError("fault %d of the table lacks %s" % (number, ", ".join(missing)))
        if fault["id"] in seen:
            raise CampaignError("the table holds the id %s twice" % fault["id"])
        seen.add(fault["id"])
        if fault["component"] not in components:
            raise CampaignError("fault %s: no component %s (known: %s)"
                                % (fault["id"], fault["component"], ", ".join(sorted(components))))
        if fault["find"] == fault["replace"]:
            raise CampaignError("fault %s replaces its text with itself" % fault["id"])
        if os.path.isabs(fault["file"]) or ".." in fault["file"].split("/"):
            raise CampaignError("fault %s: the file %s is not a path inside the tree" % (fault["id"], fault["file"]))
    return faults


def expand(value, places):
    return value.format(**places)


def run_bounded(command, places, log, timeout, cwd=None, environment=None):
    """Runs a command, its output into the log; 'passed', 'failed' or 'hung'
    (still running at the timeout, then killed with its process group)."""
    env = dict(os.environ)
    env.update({key: expand(value, places) for key, value in (environment or {}).items()})
    argv = [expand(part, places) for part in command]
    log.write("$ %s\n" % " ".join(argv))
    log.flush()
    try:
        process = subprocess.Popen(argv, cwd=expand(cwd, places) if cwd else places["tree"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    except OSError as error:
        log.write("cannot run: %s\n" % error)
        return "failed"
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        log.write("still running after %d s: killed\n" % timeout)
        return "hung"
    log.write("exit status %d\n" % status)
    return "passed" if status == 0 else "failed"


class Copy(object):
    """The clean copy of the tree that faults are applied to, one at a
    time; a fault's file is written back as it was before the next."""

    def __init__(self, source, work, revision):
        self.source = source
        self.work = work
        self.tree = os.path.join(work, "tree")
        self.pending = os.path.join(work, "pending-revert.json")
        self.revision = revision

    def prepare(self):
        """Extracts the revision unless the copy holds it already; returns
        whether the copy is new. A fault left applied by an interrupted
        campaign is reverted first."""
        self.revert_pending()
        marker = os.path.join(self.work, "revision")
        try:
            with open(marker, encoding="ascii") as file:
                held = file.read().strip()
        except OSError:
            held = None
        if held == self.revision and os.path.isdir(self.tree):
            return False
        shutil.rmtree(self.tree, ignore_errors=True)
        os.makedirs(self.tree)
        archive = subprocess.run(["git", "-C", self.source, "archive", "--format=tar", self.revision],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if archive.returncode != 0:
            raise CampaignError("git archive %s failed: %s" % (self.revision, archive.stderr.decode().strip()))
        # Every file dated now, so that a build folder kept from another
        # revision rebuilds what changed.
        extract = subprocess.run(["tar", "-x", "-m", "-C", self.tree], input=archive.stdout, stderr=subprocess.PIPE)
        if extract.returncode != 0:
            raise CampaignError("cannot extract the copy: %s" % extract.stderr.decode().strip())
        with open(marker, "w", encoding="ascii") as file:
            file.write(self.revision + "\n")
        return True

    def apply(self, fault):
        """Writes the fault into its file; returns (line, None) or (None, why
        the fault does not apply)."""
        path = os.path.join(self.tree, fault["file"])
        try:
            with open(path, "rb") as file:
                original = file.read()
        except OSError as error:
            return None, "cannot read %s: %s" % (fault["file"], error.strerror)
        find = fault["find"].encode("utf-8")
        count = original.count(find)
        if count != 1:
            return None, "text not found" if count == 0 else "text found %d times" % count
        line = original[:original.index(find)].count(b"\n") + 1
        with open(self.pending, "w", encoding="utf-8") as file:
            json.dump({"file": fault["file"], "content": original.decode("latin-1")}, file)
        with open(path, "wb") as file:
            file.write(original.replace(find, fault["replace"].encode("utf-8")))
        return line, None

    def revert_pending(self):
        """Writes back the file a fault was applied to, if one is."""
        try:
            with open(self.pending, encoding="utf-8") as file:
                pending = json.load(file)
        except OSError:
            return
        with open(os.path.join(self.tree, pending["file"]), "wb") as file:
            file.write(pending["content"].encode("latin-1"))
        os.remove(self.pending)


def run_tests(component, places, log, timeout, build_timeout):
    """'passed', 'failed' (the tests), 'build' (the build failed) or 'hung'."""
    if component.get("build"):
        outcome = run_bounded(component["build"], places, log, build_timeout)
        if outcome != "passed":
            return "build" if outcome == "failed" else "hung"
    return run_bounded(component["test"], places, log, timeout, component.get("cwd"), component.get("environment"))


def percent(part, whole):
    return "%d %%" % round(100.0 * part / whole) if whole else "-"


def report(faults, outcomes, names):
    """The rate per component and every fault that was not simply caught."""
    lines = []
    for name in names:
        mine = [fault for fault in faults if fault["component"] == name and fault["id"] in outcomes]
        if not mine:
            continue
        applied = [fault for fault in mine if outcomes[fault["id"]][0] != "not applicable"]
        caught = [fault for fault in applied if outcomes[fault["id"]][0] != "survived"]
        lines.append("%s: %d of %d caught (%s)" % (name, len(caught), len(applied), percent(len(caught), len(applied))))
        for kind, title in (("survived", "survived"), ("build", "caught by the build only"),
                            ("hung", "caught by a hang (killed at the timeout)"),
                            ("not applicable", "not applicable, not counted")):
            for fault in mine:
                outcome, place = outcomes[fault["id"]]
                if outcome != kind:
                    continue
                note = " (%s)" % fault["note"] if fault.get("note") else ""
                lines.append("  %s: %s %s%s" % (title, fault["id"], place, note))
    return lines


def main():
    parser = argparse.ArgumentParser(description="Applies a table of faults one at a time and measures what the "
                                                 "tests catch (scripts/mutation/README.md).")
    parser.add_argument("table", help="the campaign's table of faults (JSON)")
    parser.add_argument("--work", help="the campaign's folder: the copy and its build, kept for the next campaign "
                                       "(default: a temporary folder, removed at the end)")
    parser.add_argument("--revision", default="HEAD", help="the revision to copy (default HEAD)")
    parser.add_argument("--component", action="append", help="only the faults of this component (repeatable)")
    parser.add_argument("--timeout", type=int, default=900, help="seconds a fault's tests may run (default 900)")
    parser.add_argument("--build-timeout", type=int, default=1800, help="seconds a fault's build may take")
    parser.add_argument("--jobs", default=os.environ.get("CVCLIENTCFG_JOBS", "2"), help="compilers and tests at once")
    parser.add_argument("--source", default=SOURCE, help="the repository to copy (default: this script's)")
    parser.add_argument("--components", help="a JSON file of components and their commands, in place of the "
                                             "project's (for another repository, such as a fixture)")
    arguments = parser.parse_args()

    try:
        components = COMPONENTS
        setup = SETUP
        if arguments.components:
            try:
                with open(arguments.components, encoding="utf-8") as file:
                    given = json.load(file)
                components, setup = given["components"], given.get("setup", [])
            except (OSError, ValueError, KeyError, TypeError) as error:
                raise CampaignError("cannot read the components of %s: %s" % (arguments.components, error))
        faults = read_table(arguments.table, components)
        if arguments.component:
            unknown = sorted(set(arguments.component) - set(components))
            if unknown:
                raise CampaignError("no component %s" % ", ".join(unknown))
            faults = [fault for fault in faults if fault["component"] in arguments.component]
            if not faults:
                raise CampaignError("the table holds no fault of %s" % ", ".join(arguments.component))
        source = os.path.abspath(arguments.source)
        revision = subprocess.run(["git", "-C", source, "rev-parse", "--verify", arguments.revision + "^{commit}"],
                                  capture_output=True, text=True)
        if revision.returncode != 0:
            raise CampaignError("no revision %s in %s" % (arguments.revision, source))
        work = os.path.abspath(arguments.work) if arguments.work else tempfile.mkdtemp(prefix="cvclientcfg-mutation-")
        os.makedirs(os.path.join(work, "logs"), exist_ok=True)
        copy = Copy(source, work, revision.stdout.strip())
        places = {"tree": copy.tree, "build": os.path.join(work, "build"), "work": work, "jobs": str(arguments.jobs)}
        try:
            return campaign(copy, places, faults, components, setup, arguments)
        finally:
            copy.revert_pending()
            if not arguments.work:
                shutil.rmtree(work, ignore_errors=True)
    except CampaignError as error:
        print("mutation: %s" % error, file=sys.stderr)
        return 1


def campaign(copy, places, faults, components, setup, arguments):
    started = time.monotonic()
    new = copy.prepare()
    print("copy of %s in %s%s" % (copy.revision[:12], copy.tree, "" if new else " (kept from before)"), flush=True)
    names = [name for name in components if any(fault["component"] == name for fault in faults)]
    # Ansible finds the collection at ansible_collections/NAMESPACE/NAME.
    collection = os.path.join(places["work"], "collections", "ansible_collections", "corvane", "cvclientcfg")
    if "collection" in names and not os.path.lexists(collection):
        os.makedirs(os.path.dirname(collection), exist_ok=True)
        os.symlink(os.path.join(copy.tree, "ansible"), collection)
    with open(os.path.join(places["work"], "logs", "setup.log"), "w", encoding="utf-8") as log:
        for command in setup:
            if run_bounded(command, places, log, arguments.build_timeout) != "passed":
                raise CampaignError("the clean copy does not build: see %s" % log.name)
    # Without a fault every test must pass, or a caught fault means nothing.
    for name in names:
        with open(os.path.join(places["work"], "logs", "baseline-%s.log" % name), "w", encoding="utf-8") as log:
            outcome = run_tests(components[name], places, log, arguments.timeout, arguments.build_timeout)
        if outcome != "passed":
            raise CampaignError("the tests of %s do not pass without a fault (%s): see %s" % (name, outcome, log.name))
        print("%s: the tests pass without a fault" % name, flush=True)
    outcomes = {}
    for number, fault in enumerate(faults, 1):
        line, why = copy.apply(fault)
        if line is None:
            outcomes[fault["id"]] = ("not applicable", "%s: %s" % (fault["file"], why))
        else:
            place = "%s:%d" % (fault["file"], line)
            with open(os.path.join(places["work"], "logs", "%s.log" % fault["id"]), "w", encoding="utf-8") as log:
                try:
                    outcome = run_tests(components[fault["component"]], places, log, arguments.timeout,
                                        arguments.build_timeout)
                finally:
                    copy.revert_pending()
            outcomes[fault["id"]] = ({"passed": "survived", "failed": "caught"}.get(outcome, outcome), place)
        print("[%d/%d] %s %s: %s" % (number, len(faults), fault["id"], outcomes[fault["id"]][1],
                                     outcomes[fault["id"]][0]), flush=True)
    print("\n".join(report(faults, outcomes, names)))
    kept = "; the logs are in %s" % os.path.join(places["work"], "logs") if arguments.work else ""
    print("%d faults in %d s%s" % (len(faults), time.monotonic() - started, kept), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
