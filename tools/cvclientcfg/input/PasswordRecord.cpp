#include "input/PasswordRecord.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "check/DeclarationRecords.h"
#include "check/KeyShapes.h"

namespace cvclientcfg::tool {

// Byte by byte, ASCII letters in either case: the text has no characters
// to compare, and no locale's case rules apply to bytes.
bool mentionsPasswordKey(const std::string& declaration) {
    constexpr std::string_view passwordKey = "CVUSER_PWD";
    const auto sameLetter = [](char given, char key) {
        // Only the declaration's byte is folded, so the key itself has to be in capitals.
        return (given >= 'a' && given <= 'z' ? static_cast<char>(given - 'a' + 'A') : given) == key;
    };
    return std::search(declaration.begin(), declaration.end(), passwordKey.begin(), passwordKey.end(), sameLetter) !=
           declaration.end();
}

PasswordRecordPlace firstPasswordRecord(std::wstring_view declaration, const DeclarationRecords& records,
                                        std::size_t given) {
    for (RecordWalk walk(declaration, records.pairs); walk.next() && walk.position() <= given;) {
        const PasswordKey key = passwordKeyOf(walk.record(), declaration);
        if (key != PasswordKey::other) {
            return {walk.position(), key == PasswordKey::mistyped, true};
        }
    }
    return {};
}

}  // namespace cvclientcfg::tool
