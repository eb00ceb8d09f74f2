// An independent model of the multibyte encodings the fuzzers run in, so
// that their verdicts do not come from the same C library calls the library
// under test makes.
#ifndef CVCLIENTCFG_FUZZ_UTF8MODEL_H
#define CVCLIENTCFG_FUZZ_UTF8MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cvclientcfg::fuzz {

// How a byte string fares as UTF-8.
enum class Utf8Verdict {
    valid,     // well-formed UTF-8 (RFC 3629): every locale that speaks UTF-8 accepts it
    extended,  // only the old long forms (code points above U+10FFFF) that some C libraries still accept
    invalid,   // no UTF-8 of any age: stray continuation, overlong form, surrogate, cut-off sequence
};

struct Utf8Decoded {
    Utf8Verdict verdict = Utf8Verdict::valid;
    std::wstring text;  // the decoded characters when the verdict is not invalid
};

// Decodes NUL-terminated-or-not bytes (the whole string) as UTF-8, accepting
// the historic forms of up to six bytes but never overlong ones or surrogates.
inline Utf8Decoded decodeUtf8(const std::string& bytes) {
    Utf8Decoded result;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        int length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else if ((lead & 0xFC) == 0xF8) {
            length = 5;
            codePoint = lead & 0x03;
        } else if ((lead & 0xFE) == 0xFC) {
            length = 6;
            codePoint = lead & 0x01;
        } else {
            result.verdict = Utf8Verdict::invalid;
            return result;
        }
        if (at + static_cast<std::size_t>(length) > bytes.size()) {
            result.verdict = Utf8Verdict::invalid;
            return result;
        }
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
            if ((next & 0xC0) != 0x80) {
                result.verdict = Utf8Verdict::invalid;
                return result;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static const std::uint32_t smallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        if (codePoint < smallestOfLength[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            result.verdict = Utf8Verdict::invalid;
            return result;
        }
        if (codePoint > 0x10FFFF) {
            result.verdict = Utf8Verdict::extended;
        }
        result.text.push_back(static_cast<wchar_t>(codePoint));
        at += static_cast<std::size_t>(length);
    }
    return result;
}

// Whether a wide character is a Unicode scalar value, which UTF-8 encodes.
inline bool isScalarValue(wchar_t character) {
    const auto value = static_cast<std::int64_t>(character);
    return value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// The UTF-8 bytes of text made of scalar values only.
inline std::string encodeUtf8(const std::wstring& text) {
    std::string bytes;
    for (wchar_t character : text) {
        const auto value = static_cast<std::uint32_t>(character);
        if (value < 0x80) {
            bytes.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (value >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (value >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (value >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return bytes;
}

// The Unicode tag characters, which glibc leaves out when it converts to a
// charset that lacks them (such as the C locale's ASCII).
inline bool isUnicodeTag(wchar_t character) {
    const auto value = static_cast<std::uint32_t>(character);
    return value >= 0xE0000 && value <= 0xE007F;
}

// Whether the C locale (7-bit ASCII in glibc) takes every byte.
inline bool isAscii(const std::string& bytes) {
    for (char byte : bytes) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace cvclientcfg::fuzz

#endif  // CVCLIENTCFG_FUZZ_UTF8MODEL_H
