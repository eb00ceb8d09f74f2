/*
 * Splits a declaration with the library's own splitter and looks for a record whose key is exactly
 * CVUSER_PWD.
 */
#include "PasswordRecord.h"

#include <cwchar>
#include <string>

#include "ClientConfiguration.h"
#include "cvclientcfg.h"

namespace cvclientcfg::tool {

bool holdsPasswordRecord(const std::string& declaration) {
    std::string source = declaration;
    std::wstring wide;
    if (_xp_mbstowcs(wide, source.data()) != 0) {
        // Text that cannot be converted cannot be split, so the name counts wherever it stands,
        // even inside a value.
        return declaration.find("CVUSER_PWD") != std::string::npos;
    }
    wide.resize(std::wcslen(wide.c_str()));
    if (wide.size() < 2) {
        return false;
    }
    ClientConfiguration splitter;
    for (const auto& pair : splitter.kvpsplit(wide[0], &wide[1])) {
        if (std::wcscmp(pair.first, L"CVUSER_PWD") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace cvclientcfg::tool
