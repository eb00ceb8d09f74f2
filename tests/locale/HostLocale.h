// The host's own locale choices, set up for a test and compared around every
// library call.
#ifndef CVCLIENTCFG_TESTS_LOCALE_HOSTLOCALE_H
#define CVCLIENTCFG_TESTS_LOCALE_HOSTLOCALE_H

#include <locale.h>

#include <ostream>
#include <string>

namespace cvclientcfg_test {

// What a host can observe of its locale: the process locale's name for every
// category and the calling thread's locale object.
struct HostLocale {
    std::string process;
    locale_t thread;

    static HostLocale now() { return {setlocale(LC_ALL, nullptr), uselocale(static_cast<locale_t>(nullptr))}; }
    bool operator==(const HostLocale& other) const { return process == other.process && thread == other.thread; }
};

inline std::ostream& operator<<(std::ostream& out, const HostLocale& host) {
    return out << "{process \"" << host.process << "\", thread locale " << static_cast<const void*>(host.thread)
               << (host.thread == LC_GLOBAL_LOCALE ? " (global)" : "") << '}';
}

// How the host set its locale before calling the library. The locale the
// host picks, C.UTF-8, differs from the C locale that a program starts in,
// so a conversion that fell back to the wrong one shows in its bytes.
enum class HostSetting { untouched, processLocale, threadLocale };

inline const char* describe(HostSetting setting) {
    switch (setting) {
        case HostSetting::untouched: return "HostUntouched";
        case HostSetting::processLocale: return "HostSetlocaleCUtf8";
        case HostSetting::threadLocale: return "HostUselocaleCUtf8";
    }
    return "unknown";
}

// Applies a host setting for its lifetime and undoes it afterwards.
class ScopedHostSetting {
public:
    explicit ScopedHostSetting(HostSetting setting) : previousProcess_(setlocale(LC_ALL, nullptr)) {
        if (setting == HostSetting::processLocale) {
            applied_ = setlocale(LC_ALL, "C.UTF-8") != nullptr;
        } else if (setting == HostSetting::threadLocale) {
            threadLocale_ = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
            applied_ = threadLocale_ != nullptr;
            if (applied_) {
                previousThread_ = uselocale(threadLocale_);
            }
        }
    }
    ~ScopedHostSetting() {
        if (threadLocale_ != nullptr) {
            uselocale(previousThread_);
            freelocale(threadLocale_);
        }
        setlocale(LC_ALL, previousProcess_.c_str());
    }
    ScopedHostSetting(const ScopedHostSetting&) = delete;
    ScopedHostSetting& operator=(const ScopedHostSetting&) = delete;

    // False when the host's locale could not be made (C.UTF-8 missing).
    bool applied() const { return applied_; }

private:
    std::string previousProcess_;
    locale_t threadLocale_ = nullptr;
    locale_t previousThread_ = nullptr;
    bool applied_ = true;
};

}  // namespace cvclientcfg_test

#endif  // CVCLIENTCFG_TESTS_LOCALE_HOSTLOCALE_H
