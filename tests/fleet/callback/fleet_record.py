# -*- coding: utf-8 -*-
"""Records each task of a run, for the fleet's checks and its benchmark."""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r"""
name: fleet_record
type: aggregate
short_description: Records each task's outcome on each host, its wall time and CPU time
description:
  - Appends one JSON line per task to the file named by the environment
    variable FLEET_RECORD, at the task's end (the next task's start or the
    run's end) with the task's name, its wall time in seconds, each host's
    outcome (changed, ok, failed, skipped or unreachable), the CPU time the
    controller spent on it, and, when FLEET_SSHD_PIDS names the first
    process of each host's PID namespace, the CPU time the hosts spent on it.
  - The hosts' CPU time is the CPU time of every process of their
    namespaces, each with that of the children it reaped, read between
    tasks, when no task runs.
options: {}
"""

import json
import os
import time

from ansible.plugins.callback import CallbackBase

_TICKS = os.sysconf("SC_CLK_TCK")


def _namespace(pid):
    return os.readlink("/proc/%d/ns/pid" % pid)


def hosts_cpu(namespaces):
    """CPU seconds of every process in the given PID namespaces."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if _namespace(int(entry)) not in namespaces:
                continue
            with open("/proc/%s/stat" % entry, encoding="ascii") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # ended meanwhile
        # utime, stime, cutime, cstime
        total += sum(int(value) for value in fields[11:15])
    return total / _TICKS


def controller_cpu():
    times = os.times()
    return times.user + times.system + times.children_user + times.children_system


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "fleet_record"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self._path = os.environ.get("FLEET_RECORD")
        pids = os.environ.get("FLEET_SSHD_PIDS", "").split()
        self._namespaces = {_namespace(int(pid)) for pid in pids}
        self._task = None

    def _sample(self):
        return (time.monotonic(), controller_cpu(),
                hosts_cpu(self._namespaces) if self._namespaces else None)

    def _finish(self):
        if self._task is None or not self._path:
            return
        name, start, hosts = self._task
        end = self._sample()
        line = dict(task=name, seconds=end[0] - start[0], controller_cpu=end[1] - start[1],
                    hosts_cpu=None if end[2] is None else end[2] - start[2], hosts=hosts)
        with open(self._path, "a", encoding="utf-8") as record:
            record.write(json.dumps(line, sort_keys=True) + "\n")
        self._task = None

    def v2_playbook_on_task_start(self, task, is_conditional):
        self._finish()
        self._task = (task.get_name(), self._sample(), {})

    def _outcome(self, result, outcome):
        if self._task is not None:
            self._task[2][result._host.get_name()] = outcome

    def v2_runner_on_ok(self, result):
        self._outcome(result, "changed" if result._result.get("changed") else "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._outcome(result, "failed")

    def v2_runner_on_skipped(self, result):
        self._outcome(result, "skipped")

    def v2_runner_on_unreachable(self, result):
        self._outcome(result, "unreachable")

    def v2_playbook_on_stats(self, stats):
        self._finish()
