/* A C host of the installed library: prints the UID list and gives it back,
 * then the version of the headers it was compiled with (cvclientcfg.h
 * brings the version macros). */
#include <stdio.h>

#include <cvclientcfg.h>

int main(void) {
    char* uids = NULL;
    unsigned long status = getDiscoveredUIDs(&uids);
    if (status != 0) {
        fprintf(stderr, "getDiscoveredUIDs failed with status %lu\n", status);
        releaseBuffer(&uids);
        return 1;
    }
    printf("%s\n%s\n", uids, CVCLIENTCFG_VERSION);
    releaseBuffer(&uids);
    return uids == NULL ? 0 : 1;
}
