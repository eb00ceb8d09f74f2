"""Running the tool so that no other process can hold up the call.

A host may fork at any moment, from any thread (a multiprocessing worker, a
helper of a daemon's): the child gets a copy of every descriptor the host
has open at that moment, and keeps it for as long as it lives. So the call
waits for nothing that such a copy could delay:

- the tool's inputs are sealed memory files, of a known length, which the
  tool reads to their end as regular files (/dev/fd/N) whoever else holds
  them: no pipe whose end the tool would wait for. A password so stays in
  memory (never in a file on disk), and is closed right after the start;
- the tool's standard input is /dev/null;
- the call waits for the tool's exit, reading its standard output and error
  meanwhile so that it never blocks on a full pipe, and then takes what is
  left in them without waiting for their end, which a child forked while
  the tool was being started would keep from coming.

The tool is started with posix_spawn, which reports a failed exec itself;
subprocess learns of one through a pipe that it reads to its end, which a
child forked at that moment would hold up too.
"""
from __future__ import annotations

import errno
import fcntl
import os
import select
import signal
import threading
from typing import Callable, List, Optional, Sequence, Set, Tuple

from ._errors import ToolNotFoundError

_SEALS = fcntl.F_SEAL_SEAL | fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW | fcntl.F_SEAL_WRITE
_CHUNK = 65536


class _Descriptors:
    """The call's own descriptors, each closed once, all of them on every way out."""

    def __init__(self) -> None:
        self.open: List[int] = []

    def take(self, descriptor: int) -> int:
        """descriptor, moved above 0, 1 and 2 and close-on-exec: a host may run
        with standard input, output or error closed (a daemon, a cron job),
        and a descriptor of the call's there would be set over by the tool's
        own standard descriptors."""
        if descriptor <= 2:
            try:
                moved = fcntl.fcntl(descriptor, fcntl.F_DUPFD_CLOEXEC, 3)
            finally:
                os.close(descriptor)
            descriptor = moved
        self.open.append(descriptor)
        return descriptor

    def pipe(self) -> Tuple[int, int]:
        read_end, write_end = os.pipe()
        try:
            read_end = self.take(read_end)
        except BaseException:
            os.close(write_end)
            raise
        return read_end, self.take(write_end)

    def close(self, descriptor: int) -> None:
        if descriptor in self.open:
            self.open.remove(descriptor)
            os.close(descriptor)

    def close_all(self) -> None:
        while self.open:
            os.close(self.open.pop())


def _sealed_file(descriptors: _Descriptors, data: bytes) -> int:
    """A memory file holding data, sealed: nobody can change it any more."""
    descriptor = descriptors.take(os.memfd_create("cvclientcfg-input", os.MFD_CLOEXEC | os.MFD_ALLOW_SEALING))
    view = memoryview(data)
    while view:
        view = view[os.write(descriptor, view):]
    fcntl.fcntl(descriptor, fcntl.F_ADD_SEALS, _SEALS)
    return descriptor


def _inheritable_descriptors(own: Set[int]) -> List[int]:
    """The host's descriptors above 2 that an exec would pass on: the tool
    gets none of them (as subprocess's close_fds)."""
    found: List[int] = []
    for name in os.listdir("/proc/self/fd"):
        descriptor = int(name)
        if descriptor <= 2 or descriptor in own:
            continue
        try:
            if os.get_inheritable(descriptor):
                found.append(descriptor)
        except OSError:
            pass  # closed meanwhile, or the listing's own descriptor
    return found


def _spawn(arguments: List[str], passed: Sequence[int], output: int, errors: int, own: Set[int]) -> int:
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_DUP2, output, 1), (os.POSIX_SPAWN_DUP2, errors, 2)]
    # Onto itself: the tool's copy loses close-on-exec, the host's keeps it.
    actions += [(os.POSIX_SPAWN_DUP2, descriptor, descriptor) for descriptor in passed]
    actions += [(os.POSIX_SPAWN_CLOSE, descriptor) for descriptor in _inheritable_descriptors(own)]
    try:
        # Python ignores SIGPIPE; the tool gets the default, as from subprocess.
        return os.posix_spawn(arguments[0], arguments, os.environ, file_actions=actions,
                              setsigdef=(signal.SIGPIPE, signal.SIGXFSZ))
    except OSError as error:
        reason = error.strerror or str(error)
        if error.errno == errno.ENOENT and os.path.exists(arguments[0]):
            reason += " (the file exists: the interpreter or loader it names is missing)"
        raise ToolNotFoundError("cannot start the cvclientcfg tool %s: %s" % (arguments[0], reason)) from None


def _notify_exit(pid: int, notice: int) -> None:
    """Waits for the tool's exit without reaping it (its pid stays its own
    until the call reaps it), then writes one byte to notice."""
    try:
        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    except ChildProcessError:
        pass  # reaped by someone else already; the call finds out
    finally:
        os.write(notice, b"x")


def _start_without_signals(thread: threading.Thread) -> None:
    """Starts thread with every signal blocked in it, so that a signal for
    the host (a Ctrl-C's SIGINT) reaches a thread that handles it: one sent
    to this thread would leave the host's main thread waiting."""
    blocked = signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())
    try:
        thread.start()
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, blocked)


def _read_available(descriptor: int, into: bytearray) -> bool:
    """Appends what one read gives; False at the end of the pipe."""
    chunk = os.read(descriptor, _CHUNK)
    into += chunk
    return bool(chunk)


def _read_what_is_left(descriptor: int, into: bytearray) -> None:
    """Appends all that the pipe holds now, without waiting for its end."""
    os.set_blocking(descriptor, False)
    try:
        while _read_available(descriptor, into):
            pass
    except BlockingIOError:
        pass


def _exit_status(pid: int) -> Optional[int]:
    """The tool's exit status, reaping it; None when the host ignores
    SIGCHLD, so that the system reaped it and kept no status."""
    try:
        _, status = os.waitpid(pid, 0)
    except ChildProcessError:
        return None
    if os.WIFSIGNALED(status):
        return -os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def _outputs_until_exit(pid: int, output: int, errors: int, descriptors: _Descriptors) -> Tuple[bytes, bytes]:
    notice_read, notice_write = descriptors.pipe()
    waiter = threading.Thread(target=_notify_exit, args=(pid, notice_write), daemon=True)
    try:
        # Inside: a KeyboardInterrupt can come once the signals are
        # unblocked again, when the waiter runs and must be joined.
        _start_without_signals(waiter)
        read = {output: bytearray(), errors: bytearray()}
        poller = select.poll()
        for descriptor in (output, errors, notice_read):
            poller.register(descriptor, select.POLLIN)
        exited = False
        while not exited:
            for descriptor, _ in poller.poll():
                if descriptor == notice_read:
                    exited = True
                elif not _read_available(descriptor, read[descriptor]):
                    poller.unregister(descriptor)
        # The tool has ended: all it wrote is in the pipes.
        for descriptor, into in read.items():
            _read_what_is_left(descriptor, into)
        return bytes(read[output]), bytes(read[errors])
    except BaseException:
        os.kill(pid, signal.SIGKILL)  # before the waiter is joined, which waits for the tool's end
        raise
    finally:
        if waiter.ident is not None:  # started: it writes to notice until it ends
            waiter.join()


def run(build_arguments: Callable[[List[str]], List[str]],
        inputs: Sequence[bytes]) -> Tuple[Optional[int], bytes, bytes]:
    """Runs the tool to its end: its exit status (negative: the signal that
    ended it; None when the host ignores SIGCHLD), standard output and
    standard error.

    build_arguments gets the path (/dev/fd/N) of each input, in order, and
    gives the command line, the tool first. When the call is interrupted
    (KeyboardInterrupt), the tool is killed and reaped before the exception
    goes on."""
    descriptors = _Descriptors()
    try:
        files = [_sealed_file(descriptors, data) for data in inputs]
        arguments = build_arguments(["/dev/fd/%d" % descriptor for descriptor in files])
        output, output_write = descriptors.pipe()
        errors, errors_write = descriptors.pipe()
        pid = _spawn(arguments, files, output_write, errors_write, set(descriptors.open))
        try:
            # The tool has its copies: the inputs (the password among them)
            # and the write ends go at once.
            for descriptor in files + [output_write, errors_write]:
                descriptors.close(descriptor)
            collected = _outputs_until_exit(pid, output, errors, descriptors)
        except BaseException:
            # The tool must not outlive the call that started it; it is not
            # reaped yet, so pid is still its own.
            os.kill(pid, signal.SIGKILL)
            _exit_status(pid)
            raise
        return (_exit_status(pid),) + collected
    finally:
        descriptors.close_all()
