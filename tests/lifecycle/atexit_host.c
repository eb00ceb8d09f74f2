/* A C host whose exit handlers call the library after main has returned:
 * one registered before the library's first call, one after it. */
#include <stdlib.h>

#include "host_probe.h"

static void registeredBeforeTheFirstCall(void) {
    host_probe("atexit handler registered before the first call");
    host_probe_conclude();
}

static void registeredAfterTheFirstCall(void) { host_probe("atexit handler registered after the first call"); }

int main(int argc, char** argv) {
    const int environment = host_set_environment(argc > 1 ? argv[1] : "utf8");
    if (environment != 0) {
        return environment;
    }
    atexit(registeredBeforeTheFirstCall);
    host_probe("main");
    atexit(registeredAfterTheFirstCall);
    return host_probe_failures() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
