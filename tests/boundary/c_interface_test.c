/* A plain C caller of the library: what a C host compiled by the C compiler
 * sees through cvclientcfg.h alone. */
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include "c_test_harness.h"
#include "cvclientcfg.h"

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

/* The status values are part of the interface: hosts compare with the
 * numbers, so the names must keep them. */
static void statusNamesKeepTheirValues(void) {
    CHECK(CVCLIENTCFG_STATUS_OK == 0);
    CHECK(CVCLIENTCFG_STATUS_AGENT_FAILED == 1);
    CHECK(CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE == 2);
    CHECK(CVCLIENTCFG_STATUS_MISSING_GROUP == 1321);
}

static void nullArgumentsAreAnswered(void) {
    char* untouched = NULL;
    CHECK(releaseBuffer(NULL) == 0);
    CHECK(releaseBuffer(&untouched) == 0);
    CHECK(untouched == NULL);
    CHECK(getDiscoveredUIDs(NULL) == EINVAL);
}

int main(void) {
    test_context("discovered UIDs");
    discoveredUidsAreHandedOutAndReleased();
    test_context("two buffers");
    eachCallHandsOutABufferOfItsOwn();
    test_context("null arguments");
    nullArgumentsAreAnswered();
    test_context("status values");
    statusNamesKeepTheirValues();
    return test_finish();
}
