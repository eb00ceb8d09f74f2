"""Waits until every host's sshd answers, or one of them has ended.

    wait_for_hosts.py NAME ADDRESS PID [NAME ADDRESS PID]...

Run in the controller's network namespace. A host is up when a connection
to ADDRESS port 22 reads an SSH banner; PID is the process whose end means
that the host is gone (it stays a zombie until its parent reaps it, so its
state is read, not its existence). Fails at once, naming the host, when one
has ended; the deadline only bounds a host that neither answers nor ends.
"""
import socket
import sys
import time

DEADLINE_SECONDS = 60


def ended(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def answers(address):
    try:
        with socket.create_connection((address, 22), timeout=0.5) as connection:
            return connection.recv(8).startswith(b"SSH-")
    except OSError:
        return False


def main(arguments):
    waiting = [(arguments[i], arguments[i + 1], int(arguments[i + 2])) for i in range(0, len(arguments), 3)]
    start = time.monotonic()
    while waiting:
        for host in list(waiting):
            name, address, pid = host
            if answers(address):
                waiting.remove(host)
            elif ended(pid):
                sys.exit("host %s ended before its sshd answered" % name)
        if waiting and time.monotonic() - start > DEADLINE_SECONDS:
            sys.exit("no answer from the sshd of %s after %d s" % (" ".join(h[0] for h in waiting),
                                                                  DEADLINE_SECONDS))
        if waiting:
            time.sleep(0.05)


if __name__ == "__main__":
    main(sys.argv[1:])
