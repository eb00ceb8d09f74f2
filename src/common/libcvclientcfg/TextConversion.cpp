#include "TextConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "EnvironmentLocale.h"
#include "cvclientcfg.h"

namespace cvclientcfg {
namespace {

constexpr std::size_t conversionFailed = static_cast<std::size_t>(-1);

// Whether every character is below 0x80; no early exit, so that the loop
// runs over whole vectors.
template <class Character>
bool allAscii(const Character* text, std::size_t length) {
    using Unsigned = std::make_unsigned_t<Character>;
    Unsigned combined = 0;
    for (std::size_t i = 0; i < length; ++i) {
        combined |= static_cast<Unsigned>(text[i]);
    }
    return combined < 0x80;
}

}  // namespace

int toWide(const char* source, std::wstring& target) {
    const EnvironmentCtypeScope locale;
    return toWide(locale, source, target);
}

int toCallerBuffer(const std::wstring& text, char** target) {
    const EnvironmentCtypeScope locale;
    return toCallerBuffer(locale, text, target);
}

int toWide(const EnvironmentCtypeScope& locale, const char* source, std::wstring& target) {
    const std::size_t bytes = std::strlen(source);
    // In a locale that converts ASCII as itself, a text of ASCII alone
    // converts by widening each byte: what mbstowcs would give, at a
    // fraction of its cost per character.
    if (locale.asciiIsItself() && allAscii(source, bytes)) {
        // Made from the bytes directly: storage filled once, not zeroed first.
        const auto* const first = reinterpret_cast<const unsigned char*>(source);
        std::wstring converted(first, first + bytes);
        target.swap(converted);
        return 0;
    }
    // Measuring first would be a second full conversion. In the encodings in
    // use every character takes at least one byte, so the byte count bounds
    // the characters and one pass into that much room suffices; a conversion
    // that fills the room to the last element may have been cut short and
    // is measured after all.
    std::wstring converted(bytes + 1, L'\0');
    std::size_t length = std::mbstowcs(&converted[0], source, converted.size());
    if (length == conversionFailed) {
        return errno;
    }
    if (length == converted.size()) {
        length = std::mbstowcs(nullptr, source, 0);
        converted.assign(length, L'\0');
        if (std::mbstowcs(&converted[0], source, length) == conversionFailed) {
            return errno;
        }
    }
    converted.resize(length);
    target.swap(converted);
    return 0;
}

int toCallerBuffer(const EnvironmentCtypeScope& locale, const std::wstring& text, char** target) {
    if (locale.asciiIsItself()) {
        // The conversion ends at the first NUL, as wcstombs's does.
        const std::size_t length = std::wcslen(text.c_str());
        if (allAscii(text.c_str(), length)) {
            // The caller buffer: released by releaseBuffer with the array form.
            std::unique_ptr<char[]> buffer(new char[length + 1]);
            std::copy(text.c_str(), text.c_str() + length, buffer.get());
            buffer[length] = '\0';
            *target = buffer.release();
            return 0;
        }
    }
    const std::size_t length = std::wcstombs(nullptr, text.c_str(), 0);
    if (length == conversionFailed) {
        *target = nullptr;
        return errno;
    }
    // The caller buffer: released by releaseBuffer with the array form.
    std::unique_ptr<char[]> buffer(new char[length + 1]);
    // glibc (2.36) reads no more wide characters than the limit allows and
    // aborts on an assertion when those it read all convert to nothing, as
    // characters the charset drops do (Unicode tag characters in the C
    // locale). So the limit must exceed the text's character count: where
    // dropped characters leave fewer bytes than characters, the text is
    // converted into room for every character and copied into the buffer.
    // Fewer bytes than characters is possible only when the string is longer
    // than the byte count, so most texts are not measured.
    const std::size_t characters = length < text.size() ? std::wcslen(text.c_str()) : length;
    int result = 0;
    if (length >= characters) {
        result = std::wcstombs(buffer.get(), text.c_str(), length + 1) == conversionFailed ? errno : 0;
    } else {
        const std::size_t room = characters + 1;
        const std::unique_ptr<char[]> converted(new char[room]);
        result = std::wcstombs(converted.get(), text.c_str(), room) == conversionFailed ? errno : 0;
        std::memcpy(buffer.get(), converted.get(), length);
    }
    buffer[length] = '\0';
    *target = buffer.release();
    return result;
}

}  // namespace cvclientcfg

int _xp_mbstowcs(std::wstring& target, char* source) {
    if (source == nullptr) {
        return EINVAL;
    }
    return cvclientcfg::toWide(source, target);
}

int _xp_wcstombs(char** target, std::wstring text) {
    if (target == nullptr) {
        return EINVAL;
    }
    return cvclientcfg::toCallerBuffer(text, target);
}
