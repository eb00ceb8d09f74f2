#include "input/PasswordRecord.h"

#include <string>
#include <vector>

#include "check/DeclarationRecords.h"
#include "output/LocaleText.h"

namespace cvclientcfg::tool {

bool holdsPasswordRecord(const std::string& declaration) {
    std::wstring wide;
    if (toWide(declaration, wide) != 0) {
        return declaration.find("CVUSER_PWD") != std::string::npos;
    }
    return passwordRecordPosition(declaration) != 0;
}

std::size_t passwordRecordPosition(const std::string& declaration) {
    std::wstring wide;
    if (toWide(declaration, wide) != 0) {
        return 0;
    }
    const std::vector<DeclaredRecord> records = recordsOf(wide);
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (records[index].hasEquals && records[index].key == L"CVUSER_PWD") {
            return index + 1;
        }
    }
    return 0;
}

}  // namespace cvclientcfg::tool
