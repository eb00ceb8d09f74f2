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
    CHECK(strcmp(getStatusName(CVCLIENTCFG_STATUS_MISSING_GROUP), "missing_group") == 0);
}

static void nullArgumentsAreAnswered(void) {
    char* untouched = NULL;
    CHECK(releaseBuffer(NULL) == 0);
    CHECK(releaseBuffer(&untouched) == 0);
    CHECK(untouched == NULL);
    CHECK(getDiscoveredUIDs(NULL) == EINVAL);
}

/* A C host joins its records through the library and hands the result to
 * configureClient: the array and count convention as C sees it. */
static void recordsAreJoinedForConfigureClient(void) {
    const char* records[] = {"FILESYSTEM=STANDARD", "CVUSER_PWD=a;b|c"};
    char earlier[] = "earlier";
    char* declaration = earlier;
    char* message = NULL;

    CHECK(joinRecords(records, 2, &declaration) == 0);
    CHECK(declaration != NULL && declaration != earlier);
    if (declaration != NULL && declaration != earlier) {
        CHECK(strcmp(declaration, ",FILESYSTEM=STANDARD,CVUSER_PWD=a;b|c") == 0);
        CHECK(configureClient(declaration, &message) == 0);
        CHECK(message != NULL && strcmp(message, "") == 0);
        CHECK(releaseBuffer(&message) == 0);
        CHECK(releaseBuffer(&declaration) == 0);
        CHECK(declaration == NULL);
    }
    declaration = earlier;
    CHECK(joinRecords(NULL, 1, &declaration) == EINVAL);
    CHECK(joinRecords(records, 2, NULL) == EINVAL);
    CHECK(declaration == earlier);
}

static void theConversionCodesetIsHandedOut(void) {
    char* codeset = NULL;
    int fromEnvironment = -1;
    CHECK(getConversionCodeset(&codeset, &fromEnvironment) == 0);
    CHECK(codeset != NULL && codeset[0] != '\0');
    CHECK(fromEnvironment == 0 || fromEnvironment == 1);
    CHECK(releaseBuffer(&codeset) == 0);
    CHECK(getConversionCodeset(&codeset, NULL) == 0);
    CHECK(releaseBuffer(&codeset) == 0);
    CHECK(getConversionCodeset(NULL, &fromEnvironment) == EINVAL);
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
    test_context("joined records");
    recordsAreJoinedForConfigureClient();
    test_context("conversion codeset");
    theConversionCodesetIsHandedOut();
    return test_finish();
}
