"""Receives what the hosts of the fleet send to syslog.

    syslog_sink.py FOLDER...

Binds a datagram socket FOLDER/syslog.socket for each host's folder (each
host mounts its own on /dev/log) and appends every message to
FOLDER/syslog.log, one a line. Prints "ready" once every socket is bound,
then runs until it is ended.
"""
import os
import selectors
import signal
import socket
import sys


def main(folders):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    selector = selectors.DefaultSelector()
    for folder in folders:
        path = os.path.join(folder, "syslog.socket")
        receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        receiver.bind(path)
        # The host's programs run as any of its users.
        os.chmod(path, 0o666)
        log = open(os.path.join(folder, "syslog.log"), "ab", buffering=0)
        selector.register(receiver, selectors.EVENT_READ, log)
    print("ready", flush=True)
    sys.stdout.close()
    while True:
        for key, _ in selector.select():
            message = key.fileobj.recv(65536)
            key.data.write(message.rstrip(b"\0\n") + b"\n")


if __name__ == "__main__":
    main(sys.argv[1:])
