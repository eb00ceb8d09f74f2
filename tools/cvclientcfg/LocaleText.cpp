/*
 * toWide goes through the library's conversion, toLocaleBytes through wcrtomb, and toUtf8 computes
 * its bytes itself and so needs no locale. toLocaleBytes fails as a whole on one bad character;
 * toLocaleText builds on it and replaces just that character.
 */
#include "LocaleText.h"

#include <climits>
#include <cwchar>
#include <string>

#include "cvclientcfg.h"

namespace cvclientcfg::tool {
namespace {

void appendUtf8(std::string& out, char32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    // The first byte tells the length, and each further byte carries 6 bits. U+20AC takes three:
    // 0xE2, 0x82, 0xAC.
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

}  // namespace

int toWide(const std::string& text, std::wstring& wide) {
    std::string source = text;
    const int status = _xp_mbstowcs(wide, source.data());
    if (status == CVCLIENTCFG_STATUS_OK) {
        // Cut at the first NUL, so that size() counts the text alone.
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
    // Assigned after the last character, so a failure leaves the caller's string as it was.
    bytes = result;
    return true;
}

std::string toLocaleText(const std::wstring& text) {
    std::string result;
    for (const wchar_t wide : text) {
        std::string one;
        // Each character is converted on its own, so one that cannot be written costs a single "?"
        // and the rest still appears.
        result += toLocaleBytes(std::wstring(1, wide), one) ? one : std::string("?");
    }
    return result;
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
