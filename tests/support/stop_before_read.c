/* Preloaded into the tool, for what its password prompt does with a stop
 * that lands at its read of the terminal, on a machine so loaded that the
 * tool goes on slowly after it continues. The first read of a terminal
 * first stops the tool with SIGTTIN, as a stop sent to its process group
 * would at that moment. Once it continues, if the tool has written anything
 * to standard error since the stop (the prompt again), the read waits until
 * the terminal has input, as a slow tool would find what was typed at that
 * prompt already there; else it reads at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

/* Long enough for any test to type; a test fails long before. */
enum { waitForInputMilliseconds = 30000 };

static int stopped;
/* Counted also in the tool's signal handler, while raise runs. */
static volatile sig_atomic_t errorWrites;

static void* next(const char* name) {
    void* function = dlsym(RTLD_NEXT, name);
    if (function == NULL) {
        abort();
    }
    return function;
}

ssize_t write(int descriptor, const void* buffer, size_t size) {
    ssize_t (*realWrite)(int, const void*, size_t);
    *(void**)(&realWrite) = next("write");
    if (descriptor == STDERR_FILENO) {
        errorWrites = errorWrites + 1;
    }
    return realWrite(descriptor, buffer, size);
}

ssize_t read(int descriptor, void* buffer, size_t size) {
    ssize_t (*realRead)(int, void*, size_t);
    *(void**)(&realRead) = next("read");
    if (!stopped && isatty(descriptor)) {
        stopped = 1;
        const sig_atomic_t writesBefore = errorWrites;
        raise(SIGTTIN);
        if (errorWrites != writesBefore) {
            struct pollfd input = {descriptor, POLLIN, 0};
            poll(&input, 1, waitForInputMilliseconds);
        }
    }
    return realRead(descriptor, buffer, size);
}
