#include "DeclarationAssembly.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "DeclarationRecords.h"
#include "LocaleText.h"

namespace cvclientcfg::tool {
namespace {

// Tried in this order. All are ASCII, which every encoding the library meets
// in practice (UTF-8, ISO-8859-*, EUC) writes as that one byte and never as
// part of another character, so a byte search finds exactly the characters.
// "=" is left out: as the separator it makes keys and values alternate.
constexpr char separatorCandidates[] = ";|,:#!~^%&*+/?@$\x1f\x1e\x1d\x1c";

bool occursIn(const std::vector<std::string>& records, const std::string& separator) {
    return std::any_of(records.begin(), records.end(),
                       [&](const std::string& record) { return record.find(separator) != std::string::npos; });
}

// The declaration with one more record after the separator.
AssembledDeclaration appended(const std::string& declaration, const std::string& separator, const std::string& record) {
    std::string text = declaration;
    text += separator;
    text += record;
    return AssembledDeclaration::success(std::move(text));
}

AssembledDeclaration taken(std::string text) { return AssembledDeclaration::success(std::move(text)); }

}  // namespace

std::string passwordRecord(const std::string& password) { return "CVUSER_PWD=" + password; }

AssembledDeclaration joinRecords(const std::vector<std::string>& records) {
    for (const char candidate : std::string(separatorCandidates)) {
        const std::string separator(1, candidate);
        if (occursIn(records, separator)) {
            continue;
        }
        std::string text = records.empty() ? separator : std::string();
        for (const std::string& record : records) {
            text += separator + record;
        }
        return taken(text);
    }
    return AssembledDeclaration::failure("every separator the tool can choose occurs in a record; nothing was run");
}

AssembledDeclaration appendRecord(const std::string& declaration, const std::string& record) {
    if (declaration.empty()) {
        return joinRecords({record});
    }
    std::wstring wideDeclaration;
    std::wstring wideRecord;
    std::string separator;
    if (toWide(declaration, wideDeclaration) != 0 || toWide(record, wideRecord) != 0 ||
        !toLocaleBytes(wideDeclaration.substr(0, 1), separator)) {
        // No text in the locale: the library refuses it whole and runs nothing.
        return appended(declaration, declaration.substr(0, 1), record);
    }
    if (wideRecord.find(wideDeclaration[0]) == std::wstring::npos) {
        return appended(declaration, separator, record);
    }
    std::vector<std::string> records;
    for (const DeclaredRecord& declared : recordsOf(wideDeclaration)) {
        std::string bytes;
        if (!toLocaleBytes(declared.text(), bytes)) {
            return appended(declaration, separator, record);
        }
        records.push_back(bytes);
    }
    records.push_back(record);
    return joinRecords(records);
}

}  // namespace cvclientcfg::tool
