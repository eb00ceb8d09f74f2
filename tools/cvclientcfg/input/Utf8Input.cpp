#include "input/Utf8Input.h"

#include <langinfo.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

namespace cvclientcfg::tool {
namespace {

constexpr std::size_t noCharacter = static_cast<std::size_t>(-1);

// One scalar value from `text` at `at`, strictly (no overlong form, no
// surrogate, nothing above U+10FFFF, nothing cut short); its length in
// `length`, or false.
bool decodeOne(const std::string& text, std::size_t at, char32_t& code, std::size_t& length) {
    const auto byte = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        code = first;
        length = 1;
        return true;
    }
    char32_t minimum = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1FU;
        minimum = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0FU;
        minimum = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07U;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (text.size() - at < length) {
        return false;
    }
    for (std::size_t next = 1; next < length; ++next) {
        const unsigned char continuation = byte(at + next);
        if ((continuation & 0xC0U) != 0x80) {
            return false;
        }
        code = (code << 6U) | (continuation & 0x3FU);
    }
    return code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

enum class Fault { none, invalid, unwritable, changed };

// Writes each character in the locale and reads it back at once, with the
// shift states carried as a whole text's would be: what reading the whole
// text back would give, and the place of the first character that differs.
class LocaleWriter {
public:
    LocaleWriter() {
        // ASCII that the locale writes and reads as itself needs no call.
        for (std::size_t code = 1; code < asciiSame_.size(); ++code) {
            std::string bytes;
            asciiSame_[code] = write(static_cast<char32_t>(code), bytes) == Fault::none && bytes.size() == 1 &&
                               static_cast<unsigned char>(bytes[0]) == code;
        }
        writeState_ = std::mbstate_t{};
        readState_ = std::mbstate_t{};
    }

    Fault write(char32_t code, std::string& out) {
        if (code < asciiSame_.size() && asciiSame_[code]) {
            out += static_cast<char>(code);
            return Fault::none;
        }
        std::array<char, MB_LEN_MAX> bytes{};
        const std::size_t written = std::wcrtomb(bytes.data(), static_cast<wchar_t>(code), &writeState_);
        if (written == noCharacter) {
            return Fault::unwritable;
        }
        wchar_t read = 0;
        const std::size_t taken = std::mbrtowc(&read, bytes.data(), written, &readState_);
        // A NUL reads back as 0 bytes taken; any other character as all its bytes.
        const bool same = code == 0 ? taken == 0 && read == 0 : taken == written && read == static_cast<wchar_t>(code);
        if (!same) {
            return Fault::changed;
        }
        out.append(bytes.data(), written);
        return Fault::none;
    }

    // The shift sequence that returns to the initial state, if any.
    void finish(std::string& out) {
        std::array<char, MB_LEN_MAX> bytes{};
        const std::size_t written = std::wcrtomb(bytes.data(), L'\0', &writeState_);
        if (written != noCharacter && written > 1) {
            out.append(bytes.data(), written - 1);
        }
    }

private:
    std::array<bool, 128> asciiSame_{};
    std::mbstate_t writeState_{};
    std::mbstate_t readState_{};
};

std::string codeset() {
    const char* name = nl_langinfo(CODESET);
    return name != nullptr && *name != '\0' ? name : "unknown";
}

std::string refusal(Fault fault, const std::string& where) {
    const std::string head = "--utf-8: ";
    if (fault == Fault::invalid) {
        return head + where + " is not valid UTF-8; nothing was run";
    }
    return head + where +
           (fault == Fault::unwritable ? " cannot be written in the locale's encoding "
                                       : " does not come back as itself through the locale's encoding ") +
           codeset() + "; nothing was run";
}

// Converts `utf8`. Before each character, `at(offset in utf8, offset in the
// text made)` is called; `where()` then names the character that failed.
template <typename At, typename Where>
Result<std::string> converted(const std::string& utf8, At at, Where where) {
    LocaleWriter writer;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t next = 0; next < utf8.size();) {
        at(next, out.size());
        char32_t code = 0;
        std::size_t length = 0;
        const Fault fault = decodeOne(utf8, next, code, length) ? writer.write(code, out) : Fault::invalid;
        if (fault != Fault::none) {
            return Result<std::string>::failure(refusal(fault, where()));
        }
        next += length;
    }
    writer.finish(out);
    return Result<std::string>::success(std::move(out));
}

}  // namespace

Result<std::string> localeTextOfUtf8(const std::string& utf8, const std::string& input) {
    std::size_t character = 0;
    return converted(
        utf8, [&character](std::size_t /*from*/, std::size_t /*to*/) { ++character; },
        [&]() { return "character " + std::to_string(character) + " of " + input; });
}

Result<std::string> localeRecordsOfUtf8(const std::string& utf8, std::vector<std::uint32_t>& starts,
                                        const std::string& input) {
    std::size_t next = 0;
    std::size_t character = 0;
    return converted(
        utf8,
        [&](std::size_t from, std::size_t to) {
            ++character;
            // Record starts are character starts, in order.
            if (next < starts.size() && starts[next] == from) {
                starts[next++] = static_cast<std::uint32_t>(to);
                character = 1;
            }
        },
        [&]() {
            return "character " + std::to_string(character) + " of record " + std::to_string(next) + " of " + input;
        });
}

}  // namespace cvclientcfg::tool
