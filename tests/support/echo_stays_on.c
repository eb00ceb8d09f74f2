/* Preloaded into the tool, for what its password prompt does with a
 * terminal that takes a change of its settings but keeps its echo on (as a
 * driver may, where tcsetattr succeeds when any one change took): every
 * tcsetattr that turns ECHO off keeps it on, once ECHO_STAYS_ON_AFTER such
 * calls have turned it off (none when that is not set); the call still
 * succeeds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <termios.h>

static int echoOffCalls;

int tcsetattr(int descriptor, int when, const struct termios* settings) {
    int (*realTcsetattr)(int, int, const struct termios*);
    *(void**)(&realTcsetattr) = dlsym(RTLD_NEXT, "tcsetattr");
    if (realTcsetattr == NULL) {
        abort();
    }
    if ((settings->c_lflag & ECHO) != 0) {
        return realTcsetattr(descriptor, when, settings);
    }
    const char* after = getenv("ECHO_STAYS_ON_AFTER");
    if (after == NULL || echoOffCalls++ < atoi(after)) {
        return realTcsetattr(descriptor, when, settings);
    }
    struct termios echoing = *settings;
    echoing.c_lflag |= ECHO;
    return realTcsetattr(descriptor, when, &echoing);
}
