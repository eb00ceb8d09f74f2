/* A plain C caller of the library: what a C host compiled by the C compiler
 * sees through cvclientcfg.h alone. Own harness, so the result is the exit
 * code and nothing but the C library is needed. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "cvclientcfg.h"

static int failures = 0;

#define CHECK(condition)                                                   \
    do {                                                                   \
        if (!(condition)) {                                                \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

static void discoveredUidsAreHandedOutAndReleased(void) {
    /* The earlier content must be overwritten, never released: releasing a
     * stack array would crash (or be reported by a sanitizer). */
    char earlier[] = "earlier content";
    char* uids = earlier;

    CHECK(getDiscoveredUIDs(&uids) == 0);
    CHECK(uids != NULL);
    CHECK(uids != earlier);
    CHECK(strcmp(earlier, "earlier content") == 0);
    if (uids != NULL && uids != earlier) {
        CHECK(strlen(uids) + 1 == 11);
        CHECK(memcmp(uids, "FSSTANDARD", 11) == 0);
    }

    CHECK(releaseBuffer(&uids) == 0);
    CHECK(uids == NULL);
    CHECK(releaseBuffer(&uids) == 0);
    CHECK(uids == NULL);
}

static void eachCallHandsOutABufferOfItsOwn(void) {
    char* first = NULL;
    char* second = NULL;
    CHECK(getDiscoveredUIDs(&first) == 0);
    CHECK(getDiscoveredUIDs(&second) == 0);
    CHECK(first != NULL && second != NULL && first != second);
    CHECK(first != NULL && strcmp(first, "FSSTANDARD") == 0);
    CHECK(releaseBuffer(&first) == 0);
    /* Releasing one leaves the other intact. */
    CHECK(second != NULL && strcmp(second, "FSSTANDARD") == 0);
    CHECK(releaseBuffer(&second) == 0);
    CHECK(first == NULL && second == NULL);
}

static void nullArgumentsAreAnswered(void) {
    char* untouched = NULL;
    CHECK(releaseBuffer(NULL) == 0);
    CHECK(releaseBuffer(&untouched) == 0);
    CHECK(untouched == NULL);
    CHECK(getDiscoveredUIDs(NULL) == EINVAL);
}

int main(void) {
    discoveredUidsAreHandedOutAndReleased();
    eachCallHandsOutABufferOfItsOwn();
    nullArgumentsAreAnswered();
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
