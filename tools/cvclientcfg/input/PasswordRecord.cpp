#include "input/PasswordRecord.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "check/DeclarationRecords.h"
#include "check/KeyShapes.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

// Byte by byte, ASCII letters in either case: the text has no characters
// to compare, and no locale's case rules apply to bytes.
bool mentionsPasswordKey(const std::string& declaration) {
    constexpr std::string_view passwordKey = "CVUSER_PWD";
    const auto sameLetter = [](char given, char key) {
        return (given >= 'a' && given <= 'z' ? static_cast<char>(given - 'a' + 'A') : given) == key;
    };
    return std::search(declaration.begin(), declaration.end(), passwordKey.begin(), passwordKey.end(), sameLetter) !=
           declaration.end();
}

}  // namespace

bool holdsPasswordRecord(const std::string& declaration) {
    std::wstring wide;
    if (toWide(declaration, wide) != 0) {
        return mentionsPasswordKey(declaration);
    }
    return firstPasswordRecord(declaration).position != 0;
}

PasswordRecordPlace firstPasswordRecord(const std::string& declaration) {
    std::wstring wide;
    if (toWide(declaration, wide) != 0) {
        return {};
    }
    const std::vector<DeclaredRecord> records = recordsOf(wide);
    for (std::size_t index = 0; index < records.size(); ++index) {
        const DeclaredRecord& record = records[index];
        if (record.hasEquals && record.key == L"CVUSER_PWD") {
            return {index + 1, false};
        }
        if (isMistypedPasswordKey(record.key, record.hasEquals)) {
            return {index + 1, true};
        }
    }
    return {};
}

}  // namespace cvclientcfg::tool
