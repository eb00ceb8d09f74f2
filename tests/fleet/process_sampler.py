"""Samples every process's argument list and environment, all along.

    process_sampler.py OUTPUT

Reads /proc/PID/cmdline and /proc/PID/environ of every process of the
machine (the hosts' processes among them: their PID namespaces are below
the machine's) about every 5 ms, keeps each distinct argument list and
environment entry, and writes them to OUTPUT, one a line, when it is ended
(SIGTERM). Prints "ready" after its first pass.
"""
import os
import signal
import sys
import time


def read(path):
    try:
        with open(path, "rb") as source:
            return source.read()
    except OSError:
        return b""  # ended meanwhile, or a kernel thread


def main(output):
    seen = set()

    def finish(*_):
        with open(output, "wb") as out:
            out.write(b"".join(line + b"\n" for line in sorted(seen)))
        sys.exit(0)

    signal.signal(signal.SIGTERM, finish)
    first = True
    while True:
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                seen.add(read("/proc/%s/cmdline" % entry).rstrip(b"\0").replace(b"\0", b" "))
                seen.update(read("/proc/%s/environ" % entry).split(b"\0"))
        if first:
            print("ready", flush=True)
            sys.stdout.close()
            first = False
        time.sleep(0.005)


if __name__ == "__main__":
    main(sys.argv[1])
