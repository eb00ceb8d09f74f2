"""Figures of the fleet comparison, from the tasks that fleet_record wrote.

    summary.py RECORD HOSTS [--judge LIMIT] [--figures DATA_FILE]

Prints, for each kind of task, the median over its rounds of the wall time,
the hosts' CPU time and the controller's CPU time, and the ratio of each
kind to the command. With --judge, exits 1 when the module configuring
takes more than LIMIT times the command's wall time or hosts' CPU time.
With --figures, appends the medians to DATA_FILE, a line a kind of task,
for bench/plot/fleet.gp to draw against the number of hosts: the number of
hosts, the kind (TAGS), then the least and the most of each figure over the
runs that the line sums up (one run: the same figure twice), in seconds a
task for the whole fleet, and the number of runs.
"""
import argparse
import json
import os
import statistics
import sys

KINDS = ("module, configuring", "command, configuring", "module, converged")
COMMAND = KINDS[1]
FIGURES = (("seconds", "wall"), ("hosts_cpu", "hosts' CPU"), ("controller_cpu", "controller's CPU"))
# The kinds of task as bench/plot/fleet.gp names them in the data file.
TAGS = dict(zip(KINDS, ("module", "command", "converged")))
DATA_HEADER = ("# The fleet comparison, medians per task, seconds for the whole fleet (bench/fleet/summary.py):\n"
               "# hosts kind wall_least wall_most hosts_cpu_least hosts_cpu_most controller_least controller_most runs\n")


def append_figures(data_file, hosts, medians):
    """Appends a line a kind of task to the data file (its header first when
    the file is new)."""
    new = not os.path.exists(data_file) or os.path.getsize(data_file) == 0
    with open(data_file, "a", encoding="utf-8") as data:
        if new:
            data.write(DATA_HEADER)
        for kind in KINDS:
            figures = " ".join("%.4g %.4g" % (medians[kind][key], medians[kind][key]) for key, _ in FIGURES)
            data.write("%d %s %s 1\n" % (hosts, TAGS[kind], figures))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("hosts", type=int)
    parser.add_argument("--judge", type=float)
    parser.add_argument("--figures")
    arguments = parser.parse_args()
    tasks = {kind: [] for kind in KINDS}
    with open(arguments.record, encoding="utf-8") as record:
        for line in record:
            task = json.loads(line)
            kind = task["task"].split(" #")[0]
            if kind in tasks:
                if set(task["hosts"].values()) != {"changed" if "configuring" in kind else "ok"} \
                        or len(task["hosts"]) != arguments.hosts:
                    sys.exit("summary: %s did not run as expected on every host: %s" % (task["task"], task["hosts"]))
                tasks[kind].append(task)
    if not all(tasks.values()):
        sys.exit("summary: the record lacks a kind of task")
    medians = {kind: {key: statistics.median(task[key] for task in tasks[kind]) for key, _ in FIGURES}
               for kind in KINDS}
    rounds = len(tasks[COMMAND])
    if arguments.figures:
        append_figures(arguments.figures, arguments.hosts, medians)
    print("%d hosts, %d round(s); medians, per task (per host in parentheses)" % (arguments.hosts, rounds))
    print("%-22s %16s %20s %20s" % ("", *[label for _, label in FIGURES]))
    for kind in KINDS:
        cells = ["%6.2f s (%4.0f ms)" % (medians[kind][key], 1000 * medians[kind][key] / arguments.hosts)
                 for key, _ in FIGURES]
        print("%-22s %16s %20s %20s" % (kind, *cells))
    failed = False
    for kind in (KINDS[0], KINDS[2]):
        ratios = [medians[kind][key] / medians[COMMAND][key] for key, _ in FIGURES]
        verdict = ""
        if arguments.judge is not None and kind == KINDS[0]:
            met = ratios[0] <= arguments.judge and ratios[1] <= arguments.judge
            failed = failed or not met
            verdict = "  %s (at most %.2f, wall and hosts' CPU)" % ("PASS" if met else "FAIL", arguments.judge)
        print("%s / command: wall %.2f, hosts' CPU %.2f, controller's CPU %.2f%s" % (kind, *ratios, verdict))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
