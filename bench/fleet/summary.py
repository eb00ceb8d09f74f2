"""Figures of the fleet comparison, from the tasks that fleet_record wrote.

    summary.py RECORD HOSTS [--judge LIMIT]

Prints, for each kind of task, the median over its rounds of the wall time,
the hosts' CPU time and the controller's CPU time, and the ratio of each
kind to the command. With --judge, exits 1 when the module configuring
takes more than LIMIT times the command's wall time or hosts' CPU time.
"""
import argparse
import json
import statistics
import sys

KINDS = ("module, configuring", "command, configuring", "module, converged")
COMMAND = KINDS[1]
FIGURES = (("seconds", "wall"), ("hosts_cpu", "hosts' CPU"), ("controller_cpu", "controller's CPU"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("hosts", type=int)
    parser.add_argument("--judge", type=float)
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
