// What a caller observes of the library's encoding, and host-side locale
// settings that undo themselves.
#ifndef CVCLIENTCFG_TESTS_BOUNDARY_LOCALEPROBES_H
#define CVCLIENTCFG_TESTS_BOUNDARY_LOCALEPROBES_H

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>

#include "cvclientcfg.h"

namespace cvclientcfg_test {

// The outcome of one _xp_wcstombs call; the buffer, if any, is already
// released again.
struct Handout {
    int result = -1;
    std::optional<std::string> bytes;  // nullopt: the variable held null
};

inline Handout handOut(const std::wstring& text) {
    char* buffer = nullptr;
    Handout handout;
    handout.result = _xp_wcstombs(&buffer, text);
    if (buffer != nullptr) {
        handout.bytes = std::string(buffer);
    }
    releaseBuffer(&buffer);
    return handout;
}

// The three encodings the tests tell apart by how U+00E9 crosses the boundary:
// not at all (the C locale), as two bytes, or as one.
enum class Encoding { Ascii, Utf8, Latin1 };

inline std::ostream& operator<<(std::ostream& out, Encoding encoding) {
    switch (encoding) {
        case Encoding::Ascii: return out << "ASCII";
        case Encoding::Utf8: return out << "UTF-8";
        case Encoding::Latin1: return out << "ISO-8859-1";
    }
    return out;
}

// Checks both directions of the conversion against the expected encoding.
inline void expectConvertsAs(Encoding encoding) {
    const Handout handout = handOut(L"\u00e9");
    std::wstring wide = L"before";
    char utf8[] = "\xC3\xA9";
    const int toWideResult = _xp_mbstowcs(wide, utf8);
    switch (encoding) {
        case Encoding::Ascii:
            EXPECT_EQ(handout.result, EILSEQ);
            EXPECT_FALSE(handout.bytes.has_value());
            EXPECT_EQ(toWideResult, EILSEQ);
            EXPECT_EQ(wide, L"before");
            break;
        case Encoding::Utf8:
            EXPECT_EQ(handout.result, 0);
            EXPECT_EQ(handout.bytes, std::optional<std::string>("\xC3\xA9"));
            EXPECT_EQ(toWideResult, 0);
            EXPECT_EQ(wide, L"\u00e9");
            break;
        case Encoding::Latin1:
            EXPECT_EQ(handout.result, 0);
            EXPECT_EQ(handout.bytes, std::optional<std::string>("\xE9"));
            EXPECT_EQ(toWideResult, 0);
            EXPECT_EQ(wide, L"\u00c3\u00a9");
            break;
    }
}

// The name setlocale reports for the whole process locale.
inline std::string processLocale() {
    const char* name = ::setlocale(LC_ALL, nullptr);
    return name != nullptr ? name : "<null>";
}

// A host that chose its process locale; the earlier one is restored.
class ScopedProcessLocale {
public:
    explicit ScopedProcessLocale(const char* name) : saved_(processLocale()) {
        applied_ = ::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedProcessLocale() { ::setlocale(LC_ALL, saved_.c_str()); }
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

    bool applied() const { return applied_; }

private:
    std::string saved_;
    bool applied_ = false;
};

// A host thread that chose its own locale with uselocale.
class ScopedThreadLocale {
public:
    explicit ScopedThreadLocale(const char* name) : locale_(::newlocale(LC_ALL_MASK, name, nullptr)) {
        if (locale_ != nullptr) {
            previous_ = ::uselocale(locale_);
        }
    }
    ~ScopedThreadLocale() {
        if (locale_ != nullptr) {
            ::uselocale(previous_);
            ::freelocale(locale_);
        }
    }
    ScopedThreadLocale(const ScopedThreadLocale&) = delete;
    ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

    locale_t get() const { return locale_; }

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

}  // namespace cvclientcfg_test

#endif  // CVCLIENTCFG_TESTS_BOUNDARY_LOCALEPROBES_H
