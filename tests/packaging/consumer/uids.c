/* A C host of the installed library: prints the UID list and gives it back. */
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
    printf("%s\n", uids);
    releaseBuffer(&uids);
    return uids == NULL ? 0 : 1;
}
