// The library's fast paths against the rules they stand in for, on arbitrary
// input. The first byte picks what is compared:
//   0: the one-pass read of the locale variables against getenv, over an
//      environment made of the rest (one entry per line)
//   1, 2, 3: conversions in C, C.UTF-8 and POSIX: the rest as bytes to wide,
//      and widened byte by byte (so that ASCII is common) to bytes, through
//      the library (which copies text of ASCII alone) against mbstowcs and
//      wcstombs of the C library in a locale of its own
// Every outcome must be the same: the same variable values (the very same
// pointers getenv gives), the same errno value and the same text.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "EnvironmentLocale.h"
#include "FuzzCheck.h"
#include "TextConversion.h"
#include "cvclientcfg.h"

namespace cvclientcfg::fuzz {
namespace {

// The rule the one-pass read replaces: four getenv calls and the precedence
// written out again.
const char* referenceLocaleName() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "C";
}

void compareEnvironmentReads(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> table;
    for (std::string& entry : entries) {
        entry = entry.substr(0, entry.find('\0'));
        table.push_back(&entry[0]);
    }
    table.push_back(nullptr);
    char** const saved = environ;
    environ = table.data();
    const LocaleVariables variables = readLocaleVariables();
    FUZZ_CHECK(variables.lcAll == std::getenv("LC_ALL"));
    FUZZ_CHECK(variables.lcCtype == std::getenv("LC_CTYPE"));
    FUZZ_CHECK(variables.lang == std::getenv("LANG"));
    FUZZ_CHECK(variables.locpath == std::getenv("LOCPATH"));
    const char* name = ctypeLocaleName(variables);
    const char* expected = referenceLocaleName();
    FUZZ_CHECK((name == nullptr) == (expected == nullptr));
    FUZZ_CHECK(name == nullptr || std::strcmp(name, expected) == 0);
    environ = saved;
}

// The C library converting in the named locale, on the calling thread only.
class InLocale {
public:
    explicit InLocale(const char* name) : locale_(newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
        FUZZ_CHECK(locale_ != nullptr);
        previous_ = uselocale(locale_);
    }
    ~InLocale() {
        uselocale(previous_);
        freelocale(locale_);
    }
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

struct Outcome {
    int error = 0;
    std::optional<std::wstring> wide;
    std::optional<std::string> bytes;
    bool operator==(const Outcome& other) const {
        return error == other.error && wide == other.wide && bytes == other.bytes;
    }
};

Outcome referenceWiden(const char* locale, const std::string& bytes) {
    const InLocale scope(locale);
    const std::size_t length = std::mbstowcs(nullptr, bytes.c_str(), 0);
    if (length == static_cast<std::size_t>(-1)) {
        return {errno, std::nullopt, std::nullopt};
    }
    std::wstring text(length, L'\0');
    std::mbstowcs(&text[0], bytes.c_str(), length);
    return {0, text, std::nullopt};
}

Outcome referenceNarrow(const char* locale, const std::wstring& text) {
    const InLocale scope(locale);
    const std::size_t length = std::wcstombs(nullptr, text.c_str(), 0);
    if (length == static_cast<std::size_t>(-1)) {
        return {errno, std::nullopt, std::nullopt};
    }
    // Room for every character: glibc aborts when the characters the limit
    // lets it read all convert to nothing.
    std::string bytes(length + text.size() + 1, '\0');
    std::wcstombs(&bytes[0], text.c_str(), bytes.size());
    bytes.resize(length);
    return {0, std::nullopt, bytes};
}

void compareConversions(const char* locale, const std::string& input) {
    const std::string bytes = input.substr(0, input.find('\0'));
    setenv("LC_ALL", locale, 1);
    std::wstring target = L"before";
    std::string source = bytes;
    const int widened = toWide(&source[0], target);
    Outcome library{widened, widened == 0 ? std::optional<std::wstring>(target) : std::nullopt, std::nullopt};
    FUZZ_CHECK(library == referenceWiden(locale, bytes));
    FUZZ_CHECK(widened == 0 || target == L"before");

    std::wstring text;
    for (const unsigned char byte : input) {
        text.push_back(static_cast<wchar_t>(byte < 0xF0 ? byte : 0xE0000 + (byte & 0x0F)));
    }
    char* buffer = nullptr;
    const int narrowed = toCallerBuffer(text, &buffer);
    library = {narrowed, std::nullopt, buffer != nullptr ? std::optional<std::string>(buffer) : std::nullopt};
    releaseBuffer(&buffer);
    FUZZ_CHECK(library == referenceNarrow(locale, text));
}

}  // namespace
}  // namespace cvclientcfg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: cvclientcfg::fuzz::compareEnvironmentReads(rest); break;
        case 1: cvclientcfg::fuzz::compareConversions("C", rest); break;
        case 2: cvclientcfg::fuzz::compareConversions("C.UTF-8", rest); break;
        default: cvclientcfg::fuzz::compareConversions("POSIX", rest); break;
    }
    return 0;
}
