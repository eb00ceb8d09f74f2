/* A C host whose pthread_key destructors call the library as threads end:
 * worker threads that called the library before, a worker whose only call
 * comes from the destructor, and the main thread, which ends with
 * pthread_exit. Each thread sets its key before its first call. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdlib.h>

#include "host_probe.h"

#if defined(__SANITIZE_THREAD__)
#define THREAD_SANITIZER_RUNS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZER_RUNS 1
#endif
#endif
#ifndef THREAD_SANITIZER_RUNS
#define THREAD_SANITIZER_RUNS 0
#endif

static pthread_key_t probeKey;

static void probeAtThreadEnd(void* where) { host_probe((const char*)where); }

static void* callingWorker(void* unused) {
    (void)unused;
    pthread_setspecific(probeKey, "pthread_key destructor of a worker that called before");
    host_probe("worker thread");
    return NULL;
}

static void* silentWorker(void* unused) {
    (void)unused;
    pthread_setspecific(probeKey, "pthread_key destructor of a worker that never called before");
    return NULL;
}

/* Runs at the exit() that follows the end of the last thread. */
static void afterTheLastThread(void) {
    host_probe("atexit handler after the main thread's pthread_exit");
    host_probe_conclude();
}

int main(int argc, char** argv) {
    const int environment = host_set_environment(argc > 1 ? argv[1] : "utf8");
    if (environment != 0) {
        return environment;
    }
    if (pthread_key_create(&probeKey, probeAtThreadEnd) != 0) {
        return EXIT_FAILURE;
    }
    pthread_setspecific(probeKey, "pthread_key destructor of the main thread at pthread_exit");
    host_probe("main");
    /* One thread at a time: the probe's checks are not made for threads at once. */
    for (int round = 0; round < 3; ++round) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, callingWorker, NULL) != 0 || pthread_join(thread, NULL) != 0 ||
            pthread_create(&thread, NULL, silentWorker, NULL) != 0 || pthread_join(thread, NULL) != 0) {
            return EXIT_FAILURE;
        }
    }
    if (host_probe_failures() != 0) {
        return EXIT_FAILURE;
    }
    atexit(afterTheLastThread);
#if THREAD_SANITIZER_RUNS
    /* ThreadSanitizer's own thread never ends, so after a pthread_exit of
     * the main thread the process would wait for it for ever. */
    exit(EXIT_SUCCESS);
#else
    pthread_exit(NULL);
#endif
}
