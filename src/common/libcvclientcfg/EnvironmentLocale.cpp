#include "EnvironmentLocale.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace cvclientcfg {
namespace {

const char* nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// Creating a locale object costs far more than a conversion, so each thread
// keeps the last one it made, keyed by everything that decides which locale
// data newlocale loads: the name and the search path. The key is compared at
// every call, so a changed environment takes effect at the next conversion.
// The object is freed when the thread ends.
class ThreadCtypeLocaleCache {
public:
    ThreadCtypeLocaleCache() = default;
    ~ThreadCtypeLocaleCache() { release(); }
    ThreadCtypeLocaleCache(const ThreadCtypeLocaleCache&) = delete;
    ThreadCtypeLocaleCache& operator=(const ThreadCtypeLocaleCache&) = delete;
    ThreadCtypeLocaleCache(ThreadCtypeLocaleCache&&) = delete;
    ThreadCtypeLocaleCache& operator=(ThreadCtypeLocaleCache&&) = delete;

    // The locale for the environment as it is now, or (locale_t)0 when it
    // names none that can be loaded.
    locale_t current() {
        const char* searchPath = std::getenv("LOCPATH");
        std::string key = environmentCtypeLocaleName();
        key.push_back('\0');  // so that key.c_str() is the name alone
        if (searchPath != nullptr) {
            key.append(searchPath);
        }
        if (locale_ != nullptr && key == key_) {
            return locale_;
        }
        locale_t fresh = newlocale(LC_CTYPE_MASK, key.c_str(), nullptr);
        if (fresh == nullptr) {
            return nullptr;  // not cached: the locale may be installed later
        }
        release();
        locale_ = fresh;
        key_ = std::move(key);
        return locale_;
    }

private:
    void release() {
        if (locale_ != nullptr) {
            freelocale(locale_);
            locale_ = nullptr;
        }
    }

    std::string key_;
    locale_t locale_ = nullptr;
};

locale_t environmentCtypeLocale() {
    thread_local ThreadCtypeLocaleCache cache;
    return cache.current();
}

}  // namespace

std::string environmentCtypeLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* value = nonEmptyVariable(variable)) {
            return value;
        }
    }
    return "C";
}

EnvironmentCtypeScope::EnvironmentCtypeScope() : previous_(nullptr) {
    if (locale_t wanted = environmentCtypeLocale()) {
        previous_ = uselocale(wanted);
    }
}

EnvironmentCtypeScope::~EnvironmentCtypeScope() {
    if (previous_ != nullptr) {
        uselocale(previous_);
    }
}

}  // namespace cvclientcfg
