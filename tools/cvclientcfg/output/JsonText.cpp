#include "output/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/LocaleText.h"

namespace cvclientcfg::tool {

std::string escapedJson(const std::string& utf8) {
    using Json = nlohmann::json;
    const std::string quoted = Json(utf8).dump(-1, ' ', false, Json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

JsonText::JsonText(std::FILE* stream) : stream_(stream), buffer_(std::make_unique<char[]>(bufferSize)) {}

JsonText::~JsonText() { flush(); }

void JsonText::flush() {
    if (!failed_ && used_ != 0 && std::fwrite(buffer_.get(), 1, used_, stream_) != used_) {
        failed_ = true;
    }
    used_ = 0;
}

void JsonText::putLong(std::string_view text) {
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

// As nlohmann's dump escapes UTF-8: the quote, the backslash and the
// controls below U+0020; every other character as it is.
void JsonText::exact(std::wstring_view text) {
    put('"');
    std::string character;
    for (const wchar_t wide : text) {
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
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put(std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
}

void JsonText::element(int depth) {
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
