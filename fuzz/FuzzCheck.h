// A failed expectation in a fuzzer is a finding: say what broke and abort,
// so that libFuzzer stores the input that broke it.
#ifndef CVCLIENTCFG_FUZZ_FUZZCHECK_H
#define CVCLIENTCFG_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)

#endif  // CVCLIENTCFG_FUZZ_FUZZCHECK_H
