/* Preloaded into the tool, for how often it converts the declaration: every
 * conversion the tool makes goes through the library's _xp_mbstowcs, which
 * this counts, for the one text named by COUNTED_TEXT, and writes the count
 * to COUNTED_RECORD when the tool exits. The library's own conversions call
 * it inside the library and are not counted (nor run: the stand-in takes
 * configureClient's place). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* int _xp_mbstowcs(std::wstring& target, char* source), as C++ names it. */
#define XP_MBSTOWCS "_Z12_xp_mbstowcsRNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEPc"

static unsigned long conversions;

int _Z12_xp_mbstowcsRNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEPc(void* target, char* source);

int _Z12_xp_mbstowcsRNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEPc(void* target, char* source) {
    int (*real)(void*, char*);
    *(void**)(&real) = dlvsym(RTLD_NEXT, XP_MBSTOWCS, "CVCLIENTCFG_1");
    if (real == NULL) {
        abort();
    }
    const char* counted = getenv("COUNTED_TEXT");
    if (counted != NULL && source != NULL && strcmp(counted, source) == 0) {
        ++conversions;
    }
    return real(target, source);
}

__attribute__((destructor)) static void writeCount(void) {
    const char* path = getenv("COUNTED_RECORD");
    FILE* record = path != NULL ? fopen(path, "w") : NULL;
    if (record != NULL) {
        fprintf(record, "%lu\n", conversions);
        fclose(record);
    }
}
