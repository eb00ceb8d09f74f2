#include "NewlocaleCounter.h"

#include <dlfcn.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> calls{0};

using Newlocale = locale_t (*)(int, const char*, locale_t);

Newlocale theCLibrarys() {
    static const auto real = reinterpret_cast<Newlocale>(dlsym(RTLD_NEXT, "newlocale"));
    if (real == nullptr) {
        std::abort();
    }
    return real;
}

}  // namespace

extern "C" locale_t newlocale(int categoryMask, const char* name, locale_t base) {
    calls.fetch_add(1, std::memory_order_relaxed);
    return theCLibrarys()(categoryMask, name, base);
}

long cvclientcfg::test::newlocaleCalls() { return calls.load(std::memory_order_relaxed); }
