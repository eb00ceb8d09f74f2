// What a conversion must give, worked out without the library: the locale is
// made directly from the environment's variables with newlocale, and the C
// library converts in it.
#ifndef CVCLIENTCFG_TESTS_LOCALE_REFERENCECONVERSION_H
#define CVCLIENTCFG_TESTS_LOCALE_REFERENCECONVERSION_H

#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace cvclientcfg_test {

// The outcome of a conversion: 0 and the text, or an errno value.
template <class Text>
struct Converted {
    int error = 0;
    std::optional<Text> text;

    bool operator==(const Converted& other) const { return error == other.error && text == other.text; }
};

using Narrowed = Converted<std::string>;
using Widened = Converted<std::wstring>;

inline std::ostream& operator<<(std::ostream& out, const Narrowed& converted) {
    out << "{error " << converted.error << ", ";
    if (!converted.text) {
        return out << "no text}";
    }
    out << "bytes";
    for (unsigned char byte : *converted.text) {
        out << ' ' << std::hex << static_cast<int>(byte) << std::dec;
    }
    return out << '}';
}

inline std::ostream& operator<<(std::ostream& out, const Widened& converted) {
    out << "{error " << converted.error << ", ";
    if (!converted.text) {
        return out << "no text}";
    }
    out << "characters";
    for (wchar_t character : *converted.text) {
        out << " U+" << std::hex << static_cast<unsigned long>(character) << std::dec;
    }
    return out << '}';
}

// The LC_CTYPE locale that setlocale(LC_ALL, "") would take, read from the
// environment as it is when constructed; when it cannot be made, conversions
// run in the calling thread's current locale.
class ReferenceLocale {
public:
    ReferenceLocale() {
        std::string name = "C";
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && value[0] != '\0') {
                name = value;
                break;
            }
        }
        made_ = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    }
    ~ReferenceLocale() {
        if (made_ != nullptr) {
            freelocale(made_);
        }
    }
    ReferenceLocale(const ReferenceLocale&) = delete;
    ReferenceLocale& operator=(const ReferenceLocale&) = delete;

    bool madeFromEnvironment() const { return made_ != nullptr; }

    Narrowed narrow(const std::wstring& text) const {
        const InLocale scope(made_);
        const std::size_t length = std::wcstombs(nullptr, text.c_str(), 0);
        if (length == static_cast<std::size_t>(-1)) {
            return {errno, std::nullopt};
        }
        // Room for every character and the terminator: glibc aborts when the
        // characters that the limit lets it read all convert to nothing.
        std::string bytes(length + text.size() + 1, '\0');
        std::wcstombs(&bytes[0], text.c_str(), bytes.size());
        bytes.resize(length);
        return {0, bytes};
    }

    // A failed conversion leaves the caller's text as it was: `before`.
    Widened widen(const std::string& bytes, const std::wstring& before) const {
        const InLocale scope(made_);
        const std::size_t length = std::mbstowcs(nullptr, bytes.c_str(), 0);
        if (length == static_cast<std::size_t>(-1)) {
            return {errno, before};
        }
        std::wstring text(length, L'\0');
        std::mbstowcs(&text[0], bytes.c_str(), length);
        return {0, text};
    }

private:
    class InLocale {
    public:
        explicit InLocale(locale_t locale) : previous_(locale != nullptr ? uselocale(locale) : nullptr) {}
        ~InLocale() {
            if (previous_ != nullptr) {
                uselocale(previous_);
            }
        }
        InLocale(const InLocale&) = delete;
        InLocale& operator=(const InLocale&) = delete;

    private:
        locale_t previous_;
    };

    locale_t made_ = nullptr;
};

}  // namespace cvclientcfg_test

#endif  // CVCLIENTCFG_TESTS_LOCALE_REFERENCECONVERSION_H
