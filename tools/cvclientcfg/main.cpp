// cvclientcfg: the library's functions at the shell.
#include <cstdio>
#include <cstring>

#include "cvclientcfg.h"

namespace {

int printUids() {
    char* uids = nullptr;
    const unsigned long status = getDiscoveredUIDs(&uids);
    if (status != 0) {
        std::fprintf(stderr, "cvclientcfg: listing the UIDs failed: %s (status %lu)\n", std::strerror(static_cast<int>(status)), status);
        releaseBuffer(&uids);
        return 1;
    }
    if (uids[0] != '\0') {
        std::printf("%s\n", uids);
    }
    releaseBuffer(&uids);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "uids") == 0) {
        return printUids();
    }
    std::fprintf(stderr, "usage: cvclientcfg uids\n");
    return 2;
}
