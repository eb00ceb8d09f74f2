/*
 * Defines newlocale and freelocale in front of the C library's, adding one to a process-wide
 * atomic count before forwarding each call, so that a test can compare counts around a step.
 */
#include "NewlocaleCounter.h"

#include <dlfcn.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> newCalls{0};
std::atomic<long> freeCalls{0};

template <class Function>
Function theCLibrarys(const char* name) {
    // RTLD_NEXT searches the objects after this one; a default search would find the definitions
    // below and recurse without end.
    const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (real == nullptr) {
        std::abort();
    }
    return real;
}

using Newlocale = locale_t (*)(int, const char*, locale_t);
using Freelocale = void (*)(locale_t);

}  // namespace

extern "C" locale_t newlocale(int categoryMask, const char* name, locale_t base) {
    static const auto real = theCLibrarys<Newlocale>("newlocale");
    // Relaxed order is enough: the count guards no other data.
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return real(categoryMask, name, base);
}

extern "C" void freelocale(locale_t locale) {
    static const auto real = theCLibrarys<Freelocale>("freelocale");
    freeCalls.fetch_add(1, std::memory_order_relaxed);
    real(locale);
}

long cvclientcfg::test::newlocaleCalls() { return newCalls.load(std::memory_order_relaxed); }

long cvclientcfg::test::freelocaleCalls() { return freeCalls.load(std::memory_order_relaxed); }
