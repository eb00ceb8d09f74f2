/* For the stand-ins that replace the library's C functions and define
 * releaseBuffer themselves: the functions they do not stand in for are
 * called in the real library, and what it hands out is copied into a text
 * of the stand-in's own (given by handOutCopy), so that the one
 * releaseBuffer the caller reaches frees every text. The real library must
 * come after the stand-in in the search order (the program's own, when
 * the stand-in is preloaded), or be named by STANDIN_REAL_LIBRARY. Include once, in the stand-in, after defining
 * _GNU_SOURCE. */
#ifndef CVCLIENTCFG_TESTS_SUPPORT_FORWARDED_TEXTS_H
#define CVCLIENTCFG_TESTS_SUPPORT_FORWARDED_TEXTS_H

#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

/* The stand-in's own: a copy of text that its releaseBuffer frees. */
static char* handOutCopy(const char* text);

static void* realFunction(const char* name) {
    void* function = dlsym(RTLD_NEXT, name);
    const char* realLibrary = getenv("STANDIN_REAL_LIBRARY");
    if (function == NULL && realLibrary != NULL) {
        /* Never closed: the functions stay in use to the end of the process. */
        void* library = dlopen(realLibrary, RTLD_NOW | RTLD_LOCAL);
        function = library == NULL ? NULL : dlsym(library, name);
    }
    if (function == NULL) {
        fprintf(stderr, "stand-in: the real library's %s is not found\n", name);
        abort();
    }
    return function;
}

/* Hands a text of the real library over as a copy and frees the original. */
static void takeOver(char* real, char** variable) {
    unsigned long (*realRelease)(char**);
    *(void**)(&realRelease) = realFunction("releaseBuffer");
    *variable = handOutCopy(real);
    realRelease(&real);
}

unsigned long joinRecords(const char* const* records, size_t count, char** declaration) {
    unsigned long (*realJoin)(const char* const*, size_t, char**);
    *(void**)(&realJoin) = realFunction("joinRecords");
    char* real = NULL;
    const unsigned long status = realJoin(records, count, declaration == NULL ? NULL : &real);
    if (real != NULL) {
        takeOver(real, declaration);
    }
    return status;
}

unsigned long getConversionCodeset(char** codeset, int* fromEnvironment) {
    unsigned long (*realCodeset)(char**, int*);
    *(void**)(&realCodeset) = realFunction("getConversionCodeset");
    char* real = NULL;
    const unsigned long status = realCodeset(codeset == NULL ? NULL : &real, fromEnvironment);
    if (real != NULL) {
        takeOver(real, codeset);
    }
    return status;
}

/* A static text of the real library: nothing to take over. */
const char* getStatusName(unsigned long status) {
    const char* (*realName)(unsigned long);
    *(void**)(&realName) = realFunction("getStatusName");
    return realName(status);
}

#endif /* CVCLIENTCFG_TESTS_SUPPORT_FORWARDED_TEXTS_H */
