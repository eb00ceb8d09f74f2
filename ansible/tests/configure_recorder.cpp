// Preloaded into the tool by the collection's stage: records every declaration
// that reaches configureClient, then lets the real library run it. Nothing
// else of the library is interposed, so the texts the tool gets from other
// functions go back to the library's own releaseBuffer.
//
// Environment:
//   RECORDER_FILE     file that receives each declaration, one a line
//   RECORDER_STATUS   if set, the status returned instead of the library's
//   RECORDER_MESSAGE  with RECORDER_STATUS, the message text handed out instead
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ConfigureClient = unsigned long (*)(const char*, char**);
using ReleaseBuffer = unsigned long (*)(char**);

template <class Function>
Function next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "configure_recorder: no %s after the recorder\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

void record(const char* declaration) {
    const char* path = std::getenv("RECORDER_FILE");
    if (path == nullptr || declaration == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "%s\n", declaration);
        std::fclose(file);
    }
}

}  // namespace

extern "C" unsigned long configureClient(const char* declaration, char** message) {
    record(declaration);
    unsigned long status = next<ConfigureClient>("configureClient")(declaration, message);
    const char* chosen = std::getenv("RECORDER_STATUS");
    if (chosen == nullptr) {
        return status;
    }
    status = std::strtoul(chosen, nullptr, 10);
    if (const char* text = std::getenv("RECORDER_MESSAGE")) {
        next<ReleaseBuffer>("releaseBuffer")(message);
        // The library releases with the array form of the global allocator.
        *message = new char[std::strlen(text) + 1];
        std::strcpy(*message, text);
    }
    return status;
}
