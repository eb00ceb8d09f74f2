#include "output/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/LocaleText.h"

namespace cvclientcfg::tool {

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd";  // U+FFFD

// The bytes that may follow `first` as the second of its sequence: the
// ranges that leave out overlong forms, surrogates and what lies above
// U+10FFFF.
bool mayFollow(unsigned char first, unsigned char second) {
    switch (first) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return second >= 0x80 && second <= 0xBF;
    }
}

std::size_t sequenceLength(unsigned char first) {
    if (first < 0x80) {
        return 1;
    }
    if (first >= 0xC2 && first <= 0xDF) {
        return 2;
    }
    if (first >= 0xE0 && first <= 0xEF) {
        return 3;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        return 4;
    }
    return 0;
}

void appendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    if (byte < 0x20) {
        constexpr std::string_view digits = "0123456789abcdef";
        out += "\\u00";
        out += digits[byte >> 4U];
        out += digits[byte & 0xFU];
    } else {
        out += static_cast<char>(byte);
    }
}

}  // namespace

// The quote, the backslash and the controls below U+0020 escaped (those
// with a short form so, the rest as \u00hh); every other character as it
// is. What is no UTF-8 is replaced by U+FFFD, once for each maximal part
// of a sequence that could have begun a character (Unicode's practice):
// a byte that cannot begin one alone, a sequence cut short as a whole,
// and the byte that broke a sequence is read again as a new start.
std::string escapedJson(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto byteAt = [&utf8](std::size_t index) { return static_cast<unsigned char>(utf8[index]); };
    for (std::size_t next = 0; next < utf8.size();) {
        const unsigned char first = byteAt(next);
        const std::size_t length = sequenceLength(first);
        if (length == 1) {
            appendEscaped(out, first);
            ++next;
            continue;
        }
        std::size_t taken = length == 0 ? 0 : 1;
        while (taken != 0 && taken < length && next + taken < utf8.size() &&
               (taken == 1 ? mayFollow(first, byteAt(next + 1)) : (byteAt(next + taken) & 0xC0U) == 0x80)) {
            ++taken;
        }
        if (length != 0 && taken == length) {
            out.append(utf8, next, length);
            next += length;
        } else {
            out += replacement;
            next += taken == 0 ? 1 : taken;
        }
    }
    return out;
}

JsonText::JsonText(std::FILE* stream) : stream_(stream), buffer_(std::make_unique<char[]>(bufferSize)) {}

// A write that fails here can no longer be asked of this object, only of the stream's error flag.
JsonText::~JsonText() { flush(); }

void JsonText::flush() {
    if (!failed_ && used_ != 0 && std::fwrite(buffer_.get(), 1, used_, stream_) != used_) {
        failed_ = true;
    }
    // Reset after a failure too: the bytes are dropped, and put() finds room again.
    used_ = 0;
}

void JsonText::putLong(std::string_view text) {
    // Flushing first keeps the order of the output. With 65530 bytes used, a text of 10 does not
    // fit the 6 left; after the flush put() takes it without coming back here. Only a text larger
    // than the whole buffer goes straight to the stream.
    flush();
    if (text.size() <= bufferSize) {
        put(text);
    } else if (!failed_ && std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
        failed_ = true;
    }
}

void JsonText::string(const std::string& utf8) {
    put('"');
    put(escapedJson(utf8));
    put('"');
}

void JsonText::stringOrNull(const std::optional<std::string>& utf8) {
    if (utf8) {
        string(*utf8);
    } else {
        null();
    }
}

void JsonText::plain(std::string_view text) {
    put('"');
    put(text);
    put('"');
}

// As escapedJson escapes UTF-8: the quote, the backslash and the controls
// below U+0020; every other character as it is.
void JsonText::exact(std::wstring_view text) {
    put('"');
    std::string character;
    for (const wchar_t wide : text) {
        // Unsigned, so that a negative wchar_t becomes a large code instead of passing for a
        // control character.
        const auto code = static_cast<char32_t>(wide);
        switch (code) {
        case U'"':
            put("\\\"");
            break;
        case U'\\':
            put("\\\\");
            break;
        case U'\b':
            put("\\b");
            break;
        case U'\t':
            put("\\t");
            break;
        case U'\n':
            put("\\n");
            break;
        case U'\f':
            put("\\f");
            break;
        case U'\r':
            put("\\r");
            break;
        default:
            if (code < 0x20) {
                constexpr std::string_view digits = "0123456789abcdef";
                put("\\u00");
                put(digits[code >> 4U]);
                put(digits[code & 0xFU]);
            } else if (code < 0x80) {
                put(static_cast<char>(code));
            } else {
                character.clear();
                appendUtf8(character, code);
                put(character);
            }
        }
    }
    put('"');
}

void JsonText::number(unsigned long long value) {
    // A 64-bit value has at most 20 digits, so to_chars cannot run out of room.
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put(std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
}

void JsonText::element(int depth) {
    // The opening bracket waits for the first element, which lets endArray() write an empty array
    // as "[]".
    put(first_ ? "[\n" : ",\n");
    first_ = false;
    indent(depth);
}

void JsonText::endArray(int depth) {
    if (first_) {
        put("[]");
        return;
    }
    put('\n');
    indent(depth);
    put(']');
}

void JsonText::beginObject() {
    put('{');
    firstMember_ = true;
}

void JsonText::member(int depth, std::string_view name) {
    put(firstMember_ ? "\n" : ",\n");
    firstMember_ = false;
    indent(depth);
    put('"');
    put(name);
    put("\": ");
}

void JsonText::endObject(int depth) {
    put('\n');
    indent(depth);
    put('}');
}

void JsonText::indent(int depth) {
    // The report nests four levels at most.
    constexpr std::string_view spaces = "        ";
    // Two blanks a level: depth 3 takes 6 in one go, and a depth above 4 would go round again.
    for (auto left = 2 * static_cast<std::size_t>(depth); left != 0;) {
        const std::size_t now = std::min(left, spaces.size());
        put(spaces.substr(0, now));
        left -= now;
    }
}

ShownJson::ShownJson() {
    for (std::size_t code = 0; code < common_.size(); ++code) {
        common_[code] = of(static_cast<wchar_t>(code));
    }
}

void ShownJson::write(JsonText& json, std::wstring_view text) const {
    for (const wchar_t character : text) {
        const auto code = static_cast<char32_t>(character);
        // The code is unsigned, so this one test keeps the index inside the table.
        if (code < common_.size()) {
            json.put(common_[code]);
        } else {
            json.put(of(character));
        }
    }
}

std::string ShownJson::of(wchar_t character) {
    return escapedJson(localeTextToUtf8(toShownText(std::wstring(1, character))));
}

}  // namespace cvclientcfg::tool
