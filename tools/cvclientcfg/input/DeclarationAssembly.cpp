#include "input/DeclarationAssembly.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "check/DeclarationRecords.h"
#include "cvclientcfg.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

// The declaration with the records after the separator.
AssembledDeclaration appended(const std::string& declaration, const std::string& separator,
                              const std::vector<std::string>& records) {
    std::string text = declaration;
    for (const std::string& record : records) {
        text += separator;
        text += record;
    }
    return AssembledDeclaration::success(std::move(text));
}

AssembledDeclaration taken(std::string text) { return AssembledDeclaration::success(std::move(text)); }

}  // namespace

std::string passwordRecord(const std::string& password) { return "CVUSER_PWD=" + password; }

const char* forceRecord() { return "FORCE_CONFIGURE=YES"; }

// The library chooses the separator: the rule of what may separate records
// is its own, and the same for every caller.
AssembledDeclaration declarationOfRecords(const std::vector<std::string>& records) {
    std::vector<const char*> texts;
    texts.reserve(records.size());
    for (const std::string& record : records) {
        texts.push_back(record.c_str());
    }
    return declarationOfRecordTexts(texts);
}

AssembledDeclaration declarationOfRecordTexts(const std::vector<const char*>& records) {
    char* joined = nullptr;
    const unsigned long status = joinRecords(records.data(), records.size(), &joined);
    if (status == 0) {
        std::string text(joined);
        releaseBuffer(&joined);
        return taken(std::move(text));
    }
    if (status == EILSEQ) {
        // No text in the locale: the library refuses the declaration whole,
        // runs nothing and reports it, as for any declaration given whole.
        std::string text;
        for (const char* record : records) {
            text += ';';
            text += record;
        }
        return taken(std::move(text));
    }
    if (status == ENOSPC) {
        return AssembledDeclaration::failure(
            "every character that could separate the records occurs in one of them; nothing was run");
    }
    return AssembledDeclaration::failure("the records could not be joined (error " + std::to_string(status) +
                                         "); nothing was run");
}

AssembledDeclaration appendRecords(const std::string& declaration, const std::vector<std::string>& records) {
    if (declaration.empty()) {
        return declarationOfRecords(records);
    }
    std::wstring wideDeclaration;
    std::string separator;
    bool separatorOccurs = false;
    bool text = toWide(declaration, wideDeclaration) == 0 && toLocaleBytes(wideDeclaration.substr(0, 1), separator);
    for (const std::string& record : records) {
        std::wstring wideRecord;
        text = text && toWide(record, wideRecord) == 0;
        separatorOccurs = separatorOccurs || (text && wideRecord.find(wideDeclaration[0]) != std::wstring::npos);
    }
    if (!text) {
        // No text in the locale: the library refuses it whole and runs nothing.
        return appended(declaration, declaration.substr(0, 1), records);
    }
    if (!separatorOccurs) {
        return appended(declaration, separator, records);
    }
    std::vector<std::string> all;
    for (const DeclaredRecord& declared : recordsOf(wideDeclaration)) {
        std::string bytes;
        if (!toLocaleBytes(declared.text(), bytes)) {
            return appended(declaration, separator, records);
        }
        all.push_back(bytes);
    }
    all.insert(all.end(), records.begin(), records.end());
    return declarationOfRecords(all);
}

}  // namespace cvclientcfg::tool
