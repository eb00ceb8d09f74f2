/* configureClient called from C, in several locales: status, message bytes
 * and who owns the message buffer. */
/* setenv and unsetenv are POSIX, not C99. */
#define _POSIX_C_SOURCE 200112L

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "c_test_harness.h"
#include "cvclientcfg.h"

/* Runs configureClient from C under several LC_ALL values and checks its status and who owns the
   buffer it returns. An accepted declaration, and also one that cannot be converted, gives a new
   buffer that the caller hands back to releaseBuffer. Null arguments give EINVAL and leave the
   caller's pointer alone. The locale is chosen through the environment only. */
static const char* const locales[] = {"C", "C.UTF-8", "POSIX"};

static const char* const declarations[] = {
    "",
    ";",
    ";FILESYSTEM=STANDARD",
    ",FILESYSTEM=STANDARD",
    ";FORCE_CONFIGURE=YES",
    ";CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;CVUSER_PWD=s3cret",
    ";FORCE_CONFIGURE=YES;;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;FILESYSTEM=STANDARD;NOTE=a=b;",
    ";A;FILESYSTEM=STANDARD",
    "=A=B=C=D",
    "garbage",
};

static void runDeclaration(const char* locale, const char* declaration) {
    /* The pointer starts at a stack array, so a changed pointer shows that a new buffer was handed
       out. The same comparison guards the release below, since this array must not go to
       releaseBuffer. */
    char earlier[] = "earlier";
    test_context("locale %s, declaration \"%s\"", locale, declaration);
    char* message = earlier;
    const unsigned long status = configureClient(declaration, &message);
    CHECK(status == 0);
    CHECK(message != NULL && message != earlier);
    if (message != NULL && message != earlier) {
        CHECK(message[0] == '\0');
        CHECK(releaseBuffer(&message) == 0);
        CHECK(message == NULL);
    }
}

static void runRejected(const char* locale) {
    char earlier[] = "earlier";
    test_context("locale %s, null arguments", locale);
    char* message = earlier;
    CHECK(configureClient(NULL, &message) == EINVAL);
    CHECK(message == earlier);
    CHECK(configureClient(";FILESYSTEM=STANDARD", NULL) == EINVAL);
}

static void runUnconvertible(void) {
    char earlier[] = "earlier";
    char* message = earlier;
    test_context("locale C.UTF-8, declaration \"\\xff;FILESYSTEM=STANDARD\"");
    setenv("LC_ALL", "C.UTF-8", 1);
    /* The byte 0xFF never occurs in valid UTF-8, hence EILSEQ; an empty message is still handed
       out and has to be released. */
    CHECK(configureClient("\xff;FILESYSTEM=STANDARD", &message) == EILSEQ);
    CHECK(message != NULL && message != earlier);
    if (message != NULL && message != earlier) {
        CHECK(strlen(message) == 0);
        CHECK(releaseBuffer(&message) == 0);
        CHECK(message == NULL);
    }
}

int main(void) {
    size_t l;
    size_t d;
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    for (l = 0; l < sizeof locales / sizeof locales[0]; ++l) {
        setenv("LC_ALL", locales[l], 1);
        for (d = 0; d < sizeof declarations / sizeof declarations[0]; ++d) {
            runDeclaration(locales[l], declarations[d]);
        }
        runRejected(locales[l]);
    }
    /* Sets LC_ALL itself, because the loop leaves POSIX in place. */
    runUnconvertible();
    {
        /* A null buffer and a null address both count as nothing to release and return 0. */
        char* empty = NULL;
        test_context("releaseBuffer of nothing");
        CHECK(releaseBuffer(&empty) == 0 && empty == NULL);
        CHECK(releaseBuffer(NULL) == 0);
    }
    return test_finish();
}
