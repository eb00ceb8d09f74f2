// The library's side of the tool comparison: a host that reads a declaration
// file whole, as the tool does, and calls configureClient once. Run:
// cvclientcfg_bench_host FILE. Exit status: the call's status, capped at 1.
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cvclientcfg.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: cvclientcfg_bench_host FILE\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::string declaration;
    if (file) {
        declaration.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (!file || file.bad()) {
        std::fprintf(stderr, "cvclientcfg_bench_host: cannot read %s\n", argv[1]);
        return 2;
    }
    char* message = nullptr;
    const unsigned long status = configureClient(declaration.c_str(), &message);
    releaseBuffer(&message);
    return status == CVCLIENTCFG_STATUS_OK ? 0 : 1;
}
