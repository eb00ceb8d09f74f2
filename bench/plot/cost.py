#!/usr/bin/python3
"""The figures of the cost against the declaration's size, from the JSON that
Google Benchmark writes (--benchmark_out), as the data file that cost.gp
draws: one line a size, 100 B to 16 MiB, the median time of

  library   configureClient+releaseBuffer, CPU time per call
  floor     its conversion floor (mbstowcs+wcstombs), CPU time per call
  host      the library in a process of its own (cvclientcfg_bench_host),
            wall time
  tool      cvclientcfg configure --file, wall time
  json      cvclientcfg --json configure --file, wall time

in milliseconds; the processes on the distinct declaration (the suite's
usual one), "-" at a size the run did not compare them. Given several runs'
reports, each figure is the median of the runs' medians.

    cost.py BENCH_JSON... DATA_FILE
"""
import json
import statistics
import sys

SIZES = ("100B", "1KiB", "64KiB", "1MiB", "16MiB")
BYTES = {"100B": 100, "1KiB": 1024, "64KiB": 64 * 1024, "1MiB": 1024 * 1024, "16MiB": 16 * 1024 * 1024}
# (column, benchmark name of a size, the time taken)
CURVES = (
    ("library", "configureClient+releaseBuffer/%s", "cpu_time"),
    ("floor", "floor/mbstowcs+wcstombs/%s", "cpu_time"),
    ("host", "process/library/%s/distinct/manual_time", "real_time"),
    ("tool", "process/tool configure/%s/distinct/manual_time", "real_time"),
    ("json", "process/tool json configure/%s/distinct/manual_time", "real_time"),
)
MILLISECONDS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def medians(report):
    """{name: median in ms} over the repetitions of each benchmark: the
    median that the run reported, else the median of its repetitions."""
    runs, reported = {}, {}
    for entry in report["benchmarks"]:
        if entry.get("error_occurred"):
            continue
        name = entry.get("run_name", entry["name"])
        for key in ("cpu_time", "real_time"):
            value = entry[key] * MILLISECONDS[entry["time_unit"]]
            if entry.get("run_type") == "aggregate":
                if entry.get("aggregate_name") == "median":
                    reported[(name, key)] = value
            else:
                runs.setdefault((name, key), []).append(value)
    figures = {key: statistics.median(values) for key, values in runs.items()}
    figures.update(reported)
    return figures


def main(bench_jsons, data_file):
    runs = []
    for bench_json in bench_jsons:
        with open(bench_json, encoding="utf-8") as file:
            runs.append(json.load(file))
    each = [medians(report) for report in runs]
    lines = []
    for size in SIZES:
        cells = []
        for column, name, key in CURVES:
            values = [figures[(name % size, key)] for figures in each if (name % size, key) in figures]
            cells.append("%.6g" % statistics.median(values) if values else "-")
        lines.append("%-9d %-6s %s" % (BYTES[size], size, " ".join("%11s" % cell for cell in cells)))
    if all(line.split()[2] == "-" for line in lines):
        sys.exit("cost.py: %s holds no figure of configureClient by size" % " ".join(bench_jsons))
    contexts = [report.get("context", {}) for report in runs]
    with open(data_file, "w", encoding="utf-8") as file:
        file.write("# The cost against the declaration's size, median milliseconds (bench/plot/cost.py):\n")
        file.write("# %d run(s) on %s (%s cores), %s\n" % (
            len(runs), contexts[0].get("host_name", "?"), contexts[0].get("num_cpus", "?"),
            ", ".join(context.get("date", "?") for context in contexts)))
        file.write("# %-7s %-6s %s\n" % ("bytes", "size", " ".join("%11s" % column for column, _, _ in CURVES)))
        file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: cost.py BENCH_JSON... DATA_FILE")
    main(sys.argv[1:-1], sys.argv[-1])
