/* Lets a C host check the library at several moments of its life, exit handlers included.
   host_set_environment must come first: it sets the locale variables and picks the declarations
   that host_probe then passes to configureClient. Hosts read the outcome through
   host_probe_failures, or through host_probe_conclude once main has returned. */
#define _POSIX_C_SOURCE 200809L
#include "host_probe.h"

#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "c_test_harness.h"
#include "cvclientcfg.h"

/* "café" as the environment's locale encodes it, and bytes that it must
 * refuse (none for Latin-1, where every byte is a character). */
static const char* eAcuteDeclaration = NULL;
static const char* refusedDeclaration = NULL;

/* Longer than any small-string buffer, and than the key of a locale name
 * alone: the folders in front of the real ones do not exist. */
static void setLongSearchPath(const char* found) {
    static char path[2048];
    size_t used = 0;
    /* Each folder takes 32 bytes, and 64 are held back besides `found` and its NUL. With a `found`
       of 47 bytes the last folder starts at 1920 and ends at 1952, so the whole text fits in 2048. */
    while (used + 64 < sizeof path - strlen(found) - 1) {
        used += (size_t)snprintf(path + used, sizeof path - used, "/nonexistent/locale-folder-%04zu:", used);
    }
    snprintf(path + used, sizeof path - used, "%s", found);
    setenv("LOCPATH", path, 1);
}

int host_set_environment(const char* name) {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LOCPATH");
    if (strcmp(name, "utf8") == 0) {
        setenv("LANG", "C.UTF-8", 1);
        eAcuteDeclaration = ";FILESYSTEM=STANDARD;CVUSER_NAME=caf\xc3\xa9";
        /* A lone E9 opens a three-byte UTF-8 sequence that the end of the text cuts short. */
        refusedDeclaration = ";FILESYSTEM=STANDARD;CVUSER_NAME=caf\xe9";
        return 0;
    }
    if (strcmp(name, "latin1-locpath") == 0) {
        struct stat info;
        if (stat(CVCLIENTCFG_TEST_LOCALES "/en_US.ISO-8859-1/LC_CTYPE", &info) != 0) {
            fprintf(stderr, "skipped: en_US.ISO-8859-1 was not generated into %s\n", CVCLIENTCFG_TEST_LOCALES);
            return HOST_SKIPPED;
        }
        setenv("LANG", "en_US.ISO-8859-1", 1);
        setLongSearchPath(CVCLIENTCFG_TEST_LOCALES ":/usr/lib/locale");
        eAcuteDeclaration = ";FILESYSTEM=STANDARD;CVUSER_NAME=caf\xe9";
        return 0;
    }
    fprintf(stderr, "unknown environment '%s'\n", name);
    exit(2);
}

void host_probe(const char* where) {
    const locale_t threadLocale = uselocale((locale_t)0);
    char processLocale[512];
    /* Copied, because a later setlocale call may overwrite the string it returns. */
    snprintf(processLocale, sizeof processLocale, "%s", setlocale(LC_ALL, NULL));

    char* text = NULL;
    test_context("%s: getDiscoveredUIDs", where);
    CHECK(getDiscoveredUIDs(&text) == 0);
    CHECK(text != NULL && strcmp(text, "FSSTANDARD") == 0);
    releaseBuffer(&text);

    test_context("%s: configureClient of a declaration in the environment's encoding", where);
    CHECK(configureClient(eAcuteDeclaration, &text) == CVCLIENTCFG_STATUS_OK);
    CHECK(text != NULL && text[0] == '\0');
    releaseBuffer(&text);

    if (refusedDeclaration != NULL) {
        test_context("%s: configureClient of bytes the environment's encoding refuses", where);
        CHECK(configureClient(refusedDeclaration, &text) == EILSEQ);
        releaseBuffer(&text);
    }

    test_context("%s: the host's locales", where);
    CHECK(uselocale((locale_t)0) == threadLocale);
    CHECK(strcmp(setlocale(LC_ALL, NULL), processLocale) == 0);
    test_context("%s", "");
}

int host_probe_failures(void) { return test_failures; }

void host_probe_conclude(void) {
    const int status = test_finish();
    fflush(stdout);
    /* Inside an exit handler the status is already fixed and exit must not be called again, so
       only _exit can still report a failure. It flushes no stdio buffers, hence the fflush before
       it. On success the remaining handlers run. */
    if (status != EXIT_SUCCESS) {
        _exit(status);
    }
}
