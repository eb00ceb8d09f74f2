// What the library hands out for one character, so that tests can tell
// which locale a call converted in.
#ifndef CVCLIENTCFG_TESTS_SUPPORT_HANDEDOUT_H
#define CVCLIENTCFG_TESTS_SUPPORT_HANDEDOUT_H

#include <optional>
#include <string>

#include "cvclientcfg.h"

namespace cvclientcfg::test {

// "é" as the library hands it out: its bytes, or nullopt when the locale
// cannot represent it (the C locale).
inline std::optional<std::string> eAcuteHandedOut() {
    char* buffer = nullptr;
    const int result = _xp_wcstombs(&buffer, L"\u00e9");
    std::optional<std::string> bytes;
    if (result == 0 && buffer != nullptr) {
        bytes = buffer;
    }
    releaseBuffer(&buffer);
    return bytes;
}

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_HANDEDOUT_H
