/* A C host that loads the library with dlopen, calls it and unloads it with
 * dlclose, over and over, as plug-in hosts do. The locale objects that the
 * library keeps for the life of the process must be made once, not once per
 * load: a table that went away with the library's image would leave its
 * locale objects behind at every dlclose, and the next load would make them
 * again. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long newlocaleCalls = 0;

/* Takes the C library's place for the library loaded below, and counts. */
locale_t newlocale(int categoryMask, const char* name, locale_t base) {
    static locale_t (*real)(int, const char*, locale_t) = NULL;
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "newlocale"); /* POSIX: how a function is taken from dlsym */
        if (real == NULL) {
            abort();
        }
    }
    ++newlocaleCalls;
    return real(categoryMask, name, base);
}

typedef unsigned long (*UidsFunction)(char**);
typedef unsigned long (*ReleaseFunction)(char**);

/* One load, one call, one unload; 0 when the call gave the UID list. */
static int loadCallUnload(void) {
    void* library = dlopen(CVCLIENTCFG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    UidsFunction getUids = NULL;
    ReleaseFunction release = NULL;
    *(void**)&getUids = dlsym(library, "getDiscoveredUIDs");
    *(void**)&release = dlsym(library, "releaseBuffer");
    int wrong = 1;
    if (getUids != NULL && release != NULL) {
        char* uids = NULL;
        wrong = getUids(&uids) != 0 || uids == NULL || strcmp(uids, "FSSTANDARD") != 0;
        release(&uids);
    }
    dlclose(library);
    return wrong;
}

int main(void) {
    const int cycles = 1000;
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    int wrong = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        wrong += loadCallUnload();
    }
    printf("%d load-call-unload cycles: %d wrong results, %ld locale objects made\n", cycles, wrong, newlocaleCalls);
    return wrong == 0 && newlocaleCalls == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
