#include "text/LocaleText.h"

#include <climits>
#include <cwchar>
#include <string>

#include "cvclientcfg.h"
#include "text/InvisibleCharacters.h"

namespace cvclientcfg::tool {
namespace {

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

const char hexDigits[] = "0123456789abcdef";

std::string hex(char32_t code, int digits) {
    std::string text;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += hexDigits[(code >> static_cast<unsigned>(shift)) & 0xF];
    }
    return text;
}

std::string escapedByte(unsigned char byte) {
    switch (byte) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\\':
        return "\\\\";
    default:
        return "\\x" + hex(byte, 2);
    }
}

// \n, \r, \t and \\ as in C; other controls \xHH; every other character that
// is not to be shown as it is, \uHHHH or \UHHHHHHHH, its code point.
std::string escaped(char32_t code) {
    if (code < 0x100 && (isControl(code) || code == U'\\')) {
        return escapedByte(static_cast<unsigned char>(code));
    }
    return code <= 0xFFFF ? "\\u" + hex(code, 4) : "\\U" + hex(code, 8);
}

}  // namespace

int toWide(const std::string& text, std::wstring& wide) {
    std::string source = text;
    const int status = _xp_mbstowcs(wide, source.data());
    if (status == CVCLIENTCFG_STATUS_OK) {
        wide.resize(std::wcslen(wide.c_str()));
    }
    return status;
}

bool toLocaleBytes(const std::wstring& text, std::string& bytes) {
    std::mbstate_t state{};
    char character[MB_LEN_MAX];
    std::string result;
    for (const wchar_t wide : text) {
        const std::size_t length = std::wcrtomb(character, wide, &state);
        if (length == static_cast<std::size_t>(-1)) {
            return false;
        }
        result.append(character, length);
    }
    bytes = result;
    return true;
}

std::string toLocaleText(const std::wstring& text) {
    std::string result;
    for (const wchar_t wide : text) {
        std::string one;
        result += toLocaleBytes(std::wstring(1, wide), one) ? one : std::string("?");
    }
    return result;
}

std::string toShownText(const std::wstring& text) {
    std::string result;
    std::string bytes;
    for (const wchar_t wide : text) {
        const auto code = static_cast<char32_t>(wide);
        // No Unicode scalar value: some encoders write one anyway, as bytes
        // no terminal reads as text.
        const bool noCharacter = code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF);
        if (isControl(code) || code == U'\\' || isInvisible(code) || noCharacter ||
            !toLocaleBytes(std::wstring(1, wide), bytes)) {
            result += escaped(code);
        } else {
            result += bytes;
        }
    }
    return result;
}

std::string toShownName(const std::string& localeText) {
    std::wstring wide;
    if (toWide(localeText, wide) == 0) {
        return toShownText(wide);
    }
    // No text in the locale: each byte outside ASCII is shown by its value,
    // as are the controls (which every encoding the locale may use writes as
    // those single bytes, never inside another character).
    std::string result;
    for (const char byte : localeText) {
        const auto code = static_cast<unsigned char>(byte);
        result += code < 0x20 || code >= 0x7F || code == '\\' ? escapedByte(code) : std::string(1, byte);
    }
    return result;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string localeTextToUtf8(const std::string& localeText) {
    std::wstring wide;
    if (toWide(localeText, wide) == 0) {
        return toUtf8(wide);
    }
    return localeText;
}

std::string toUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t character : text) {
        appendUtf8(out, static_cast<char32_t>(character));
    }
    return out;
}

}  // namespace cvclientcfg::tool
