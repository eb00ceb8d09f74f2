#!/usr/bin/env python3
"""The driver scripts as a newcomer and CI meet them: scripts/build.sh and
scripts/test.sh take one job bound, test.sh --keep-going runs every stage and
names each failure, and install-deps.sh shows what it installs and its
progress, with apt's own output kept in a log that is shown only when apt
fails. Each runs in a copy of the scripts folder, with stand-ins for the
stages, cmake, nproc and apt-get, so nothing is built or installed.
Run: test_scripts.py SCRIPTS_FOLDER."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = None
PROCESSORS = "7"  # what the stand-in nproc answers


def write_program(path, text):
    with open(path, "w", encoding="utf-8") as program:
        program.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class ScriptsCopy(unittest.TestCase):
    """A copy of the scripts with their libraries, stand-in programs first on
    PATH, and stand-in stages that record that they ran."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="cvclientcfg-scripts-")
        self.addCleanup(shutil.rmtree, self.work)
        self.source = os.path.join(self.work, "source")
        self.scripts = os.path.join(self.source, "scripts")
        os.makedirs(os.path.join(self.scripts, "stages"))
        for name in ("build.sh", "test.sh", "install-deps.sh"):
            shutil.copy(os.path.join(SCRIPTS, name), self.scripts)
        shutil.copytree(os.path.join(SCRIPTS, "lib"), os.path.join(self.scripts, "lib"))
        self.bin = os.path.join(self.work, "bin")
        os.mkdir(self.bin)
        self.record = os.path.join(self.work, "record")
        write_program(os.path.join(self.bin, "nproc"), "#!/bin/sh\necho %s\n" % PROCESSORS)
        # cmake records its arguments; a build leaves a tool that prints the UIDs.
        write_program(os.path.join(self.bin, "cmake"), """#!/bin/bash
echo "cmake $*" >>"%s"
if [[ "$1" == --build ]]; then
    mkdir -p "$2/bin"
    printf '#!/bin/sh\\necho FSSTANDARD\\n' >"$2/bin/cvclientcfg"
    chmod +x "$2/bin/cvclientcfg"
fi
""" % self.record)

    def use_stand_in_install_deps(self):
        write_program(os.path.join(self.scripts, "install-deps.sh"), "#!/bin/sh\nexit 0\n")

    def add_stage(self, name, status=0):
        write_program(os.path.join(self.scripts, "stages", name + ".sh"),
                      '#!/bin/bash\necho "%s jobs=$CVCLIENTCFG_JOBS" >>"%s"\nexit %d\n' % (name, self.record, status))

    def run_script(self, name, arguments=(), environment=None):
        env = {key: value for key, value in os.environ.items()
               if key not in ("CVCLIENTCFG_JOBS", "CMAKE_BUILD_PARALLEL_LEVEL", "CVCLIENTCFG_BUILD_ROOT")}
        env["PATH"] = self.bin + os.pathsep + env["PATH"]
        env["CVCLIENTCFG_BUILD_ROOT"] = os.path.join(self.work, "build-test")
        env.update(environment or {})
        return subprocess.run(["/bin/bash", os.path.join(self.scripts, name), *arguments], capture_output=True,
                              text=True, env=env, timeout=60)

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as record:
            return record.read().splitlines()


# (environment, the bound both scripts must take, or None: refused)
JOB_BOUNDS = [
    ({}, PROCESSORS),
    ({"CMAKE_BUILD_PARALLEL_LEVEL": "5"}, "5"),
    ({"CVCLIENTCFG_JOBS": "3", "CMAKE_BUILD_PARALLEL_LEVEL": "5"}, "3"),
    ({"CVCLIENTCFG_JOBS": "", "CMAKE_BUILD_PARALLEL_LEVEL": "5"}, "5"),  # empty counts as unset
    ({"CVCLIENTCFG_JOBS": "12"}, "12"),
    ({"CVCLIENTCFG_JOBS": "0"}, None),
    ({"CVCLIENTCFG_JOBS": "four"}, None),
    ({"CMAKE_BUILD_PARALLEL_LEVEL": "-2"}, None),
]


class JobBound(ScriptsCopy):
    def test_build_sh_builds_with_the_bound(self):
        self.use_stand_in_install_deps()
        for environment, jobs in JOB_BOUNDS:
            with self.subTest(environment=environment):
                if os.path.exists(self.record):
                    os.remove(self.record)
                result = self.run_script("build.sh", environment=dict(
                    environment, CVCLIENTCFG_BUILD_DIR=os.path.join(self.work, "build")))
                if jobs is None:
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertEqual(self.recorded(), [])
                    continue
                self.assertEqual((result.returncode, result.stdout), (0, "FSSTANDARD\n"), result.stderr)
                builds = [line for line in self.recorded() if line.startswith("cmake --build ")]
                self.assertEqual(len(builds), 1, self.recorded())
                self.assertTrue(builds[0].endswith(" -j " + jobs), builds[0])

    def test_test_sh_gives_the_stages_the_bound(self):
        self.use_stand_in_install_deps()
        self.add_stage("10-only")
        for environment, jobs in JOB_BOUNDS:
            with self.subTest(environment=environment):
                if os.path.exists(self.record):
                    os.remove(self.record)
                result = self.run_script("test.sh", environment=environment)
                if jobs is None:
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertEqual(self.recorded(), [])
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.recorded(), ["10-only jobs=" + jobs])


class KeepGoing(ScriptsCopy):
    def setUp(self):
        super().setUp()
        self.use_stand_in_install_deps()

    def stages_ran(self):
        return [line.split()[0] for line in self.recorded()]

    def test_every_stage_runs_and_every_failure_is_named(self):
        for name, status in (("10-a", 0), ("20-b", 1), ("30-c", 0), ("40-d", 3), ("50-e", 0)):
            self.add_stage(name, status)
        # (arguments, exit status, stages run, stages named as failed)
        cases = [
            ([], 1, ["10-a", "20-b"], ["20-b"]),
            (["--keep-going"], 1, ["10-a", "20-b", "30-c", "40-d", "50-e"], ["20-b", "40-d"]),
            (["--keep-going", "50", "30-c"], 0, ["30-c", "50-e"], []),
            (["40", "--keep-going", "10"], 1, ["10-a", "40-d"], ["40-d"]),
        ]
        for arguments, status, ran, failed in cases:
            with self.subTest(arguments=arguments):
                if os.path.exists(self.record):
                    os.remove(self.record)
                result = self.run_script("test.sh", arguments)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(self.stages_ran(), ran)
                summary = result.stdout.split("==== summary\n", 1)[1].splitlines()
                self.assertEqual([line.split()[0] for line in summary if " FAILED " in line], failed)
                if failed:
                    self.assertIn("failed", result.stderr.splitlines()[-1])
                    for stage in failed:
                        self.assertIn(stage, result.stderr.splitlines()[-1])
                else:
                    self.assertEqual(result.stderr, "")

    def test_an_unknown_option_is_refused(self):
        self.add_stage("10-a")
        result = self.run_script("test.sh", ["--keep-goin"])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(self.stages_ran(), [])


# apt-get's stand-in: a thousand lines of its own output, the status lines
# that APT::Status-Fd asks for, and a failure when APT_FAILS is set.
FAKE_APT = """#!/bin/bash
echo "apt-get $*" >>"%(record)s"
for i in $(seq 1000); do echo "apt noise line $i"; done
# The command is the first argument that is no option nor an option's value.
command=""
while (($# > 0)); do
    case "$1" in
        -o) shift 2 ;;
        -*) shift ;;
        *) command="$1"; break ;;
    esac
done
if [[ "$command" == install ]]; then
    if [[ -n "${APT_FAILS:-}" ]]; then
        echo "E: Unable to locate package $APT_FAILS" >&2
        exit 100
    fi
    for percent in 0 10.5 33.3 50 75 100; do echo "dlstatus:1:$percent:Retrieving file 1 of 2" >&3; done
    for percent in 0 12.5 25 48.1 66.6 90 100; do echo "pmstatus:cmake:$percent:Installing cmake" >&3; done
fi
"""


class InstallDeps(ScriptsCopy):
    """The build scope on a machine where cmake and g++ are not on PATH: a
    PATH of the stand-ins and only the programs the script itself needs."""

    def setUp(self):
        super().setUp()
        os.remove(os.path.join(self.bin, "cmake"))
        write_program(os.path.join(self.bin, "apt-get"), FAKE_APT % {"record": self.record})
        write_program(os.path.join(self.bin, "id"), "#!/bin/sh\necho 0\n")
        for program in ("sort", "mktemp", "tail", "rm", "seq"):
            os.symlink(shutil.which(program), os.path.join(self.bin, program))
        self.logs = os.path.join(self.work, "tmp")
        os.mkdir(self.logs)

    def install(self, **environment):
        return self.run_script("install-deps.sh", ["build"],
                               dict(environment, PATH=self.bin, TMPDIR=self.logs))

    def test_says_what_it_installs_and_its_progress_not_apts_output(self):
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("apt noise", result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("install-deps: missing Debian packages to install ("), lines)
        self.assertIn("cmake", lines[0])
        self.assertIn("g++", lines[0])
        self.assertIn("install-deps: downloading, 20 %", lines)
        self.assertIn("install-deps: installing, 40 % (cmake)", lines)
        self.assertIn("install-deps: installing, 100 % (cmake)", lines)
        # One line per fifth of each phase at most, and a few more.
        self.assertLessEqual(len(lines), 16, lines)
        self.assertEqual(os.listdir(self.logs), [], "the log of a run that passed is left")
        installs = [line for line in self.recorded() if line.startswith("apt-get ") and " install " in line]
        self.assertEqual(len(installs), 1)
        self.assertIn(" cmake", installs[0])
        # Every apt run waits for another one's lock rather than failing.
        runs = [line for line in self.recorded() if line.startswith("apt-get ")]
        self.assertEqual([run for run in runs if "-o DPkg::Lock::Timeout=" not in run], [])

    def test_shows_apts_log_only_when_apt_fails(self):
        result = self.install(APT_FAILS="g++")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("apt noise", result.stdout)
        self.assertIn("E: Unable to locate package g++", result.stderr)
        self.assertIn("apt noise line 1000", result.stderr)  # the end of the log
        self.assertNotIn("apt noise line 1\n", result.stderr)  # not the whole of it
        logs = os.listdir(self.logs)
        self.assertEqual(len(logs), 1)
        self.assertTrue(result.stderr.splitlines()[-1].startswith("install-deps: apt-get install failed"))
        self.assertIn(os.path.join(self.logs, logs[0]), result.stderr.splitlines()[-1])


if __name__ == "__main__":
    SCRIPTS = sys.argv.pop(1)
    unittest.main()
