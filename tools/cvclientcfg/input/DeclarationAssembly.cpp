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

Result<DeclarationTexts> appendRecords(DeclarationTexts declaration, const std::vector<std::string>& records) {
    using Appended = Result<DeclarationTexts>;
    if (declaration.text.empty()) {
        AssembledDeclaration joined = declarationOfRecords(records);
        if (!joined.ok) {
            return Appended::failure(joined.error);
        }
        DeclarationTexts texts;
        texts.text = std::move(joined.value);
        texts.conversionStatus = toWide(texts.text, texts.wide);
        return Appended::success(std::move(texts));
    }
    if (declaration.conversionStatus != 0) {
        // No text in the locale: the library refuses it whole and runs nothing.
        declaration.text = appended(declaration.text, declaration.text.substr(0, 1), records).value;
        return Appended::success(std::move(declaration));
    }
    const wchar_t separator = declaration.wide[0];
    std::string separatorBytes;
    bool text = toLocaleBytes(std::wstring(1, separator), separatorBytes);
    bool separatorOccurs = false;
    std::vector<std::wstring> wideRecords;
    for (const std::string& record : records) {
        std::wstring wideRecord;
        text = text && toWide(record, wideRecord) == 0;
        separatorOccurs = separatorOccurs || wideRecord.find(separator) != std::wstring::npos;
        wideRecords.push_back(std::move(wideRecord));
    }
    if (!text) {
        // A record that is no text in the locale: so is the whole.
        declaration.text =
            appended(declaration.text, separatorBytes.empty() ? declaration.text.substr(0, 1) : separatorBytes, records)
                .value;
        declaration.conversionStatus = EILSEQ;
        std::wstring().swap(declaration.wide);
        return Appended::success(std::move(declaration));
    }
    if (!separatorOccurs) {
        declaration.text = appended(declaration.text, separatorBytes, records).value;
        for (const std::wstring& wideRecord : wideRecords) {
            declaration.wide += separator;
            declaration.wide += wideRecord;
        }
        return Appended::success(std::move(declaration));
    }
    std::vector<std::string> all;
    for (const DeclaredRecord& declared : recordsOf(declaration.wide)) {
        std::string bytes;
        if (!toLocaleBytes(declared.text(), bytes)) {
            // Not to be: the records came from these bytes.
            declaration.text = appended(declaration.text, separatorBytes, records).value;
            declaration.wide.clear();
            declaration.conversionStatus = toWide(declaration.text, declaration.wide);
            return Appended::success(std::move(declaration));
        }
        all.push_back(bytes);
    }
    all.insert(all.end(), records.begin(), records.end());
    DeclarationTexts empty;
    return appendRecords(std::move(empty), all);
}

}  // namespace cvclientcfg::tool
