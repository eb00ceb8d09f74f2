#include "input/PreparedDeclaration.h"

#include <string>
#include <utility>
#include <vector>

#include "check/KeyShapes.h"
#include "input/DeclarationAssembly.h"
#include "input/DeclarationInput.h"
#include "input/PasswordRecord.h"
#include "input/Utf8Input.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

using Print = void (*)(const std::string& line);

void warnAboutByteOrderMark(const std::string& inputName, const char* readAs, PreparedDeclaration& declaration,
                            Print printLine) {
    if (inputName.empty()) {
        return;
    }
    Warning warning;
    warning.kind = WarningKind::byteOrderMark;
    warning.input = inputName;
    warning.readAs = readAs;
    printLine(warningLine(warning));
    declaration.warnings.push_back(std::move(warning));
}

// Among the records that the argument gave (the first `given`; the records
// appended are one each, after them): a password record, or one typed
// wrongly, makes the argument visible in the process list hold a password.
void warnAboutPasswordInArgument(PreparedDeclaration& declaration, std::size_t given, Print printLine) {
    const PasswordRecordPlace place = declaration.isText
                                          ? firstPasswordRecord(declaration.wide, declaration.records, given)
                                          : PasswordRecordPlace{0, false, mentionsPasswordKey(declaration.text)};
    if (!place.found) {
        return;
    }
    Warning warning;
    warning.kind = WarningKind::passwordInArgument;
    // A key typed wrongly may hold the password; a declaration that cannot
    // be split is named as a whole.
    warning.position = place.position;
    if (place.position != 0 && !place.mistyped) {
        warning.key = L"CVUSER_PWD";
    }
    printLine(warningLine(warning));
    declaration.warnings.push_back(warning);
}

// With --utf-8: the input in the locale's encoding, or why not.
bool fromUtf8(const Invocation& invocation, std::string& text, const std::string& input, std::string& error) {
    if (!invocation.utf8) {
        return true;
    }
    Result<std::string> converted = localeTextOfUtf8(text, input);
    if (!converted.ok) {
        error = converted.error;
        return false;
    }
    text = std::move(converted.value);
    return true;
}

// The records appended last: --force's, then the password given apart.
Result<std::vector<std::string>> appendedRecords(const Invocation& invocation) {
    using Appended = Result<std::vector<std::string>>;
    std::vector<std::string> appended;
    if (invocation.force) {
        appended.emplace_back(forceRecord());
    }
    if (invocation.passwordSource != PasswordSource::none) {
        DeclarationText read = invocation.passwordSource == PasswordSource::file
                                   ? readPasswordFile(invocation.passwordPath)
                                   : readPasswordFromStandardInput();
        if (!read.ok) {
            return Appended::failure(read.error);
        }
        std::string error;
        if (!fromUtf8(invocation, read.value.text,
                      invocation.passwordSource == PasswordSource::file ? "the password (--password-file)"
                                                                        : "the password (--password-stdin)",
                      error)) {
            return Appended::failure(error);
        }
        appended.push_back(passwordRecord(read.value.text));
    }
    return Appended::success(std::move(appended));
}

std::string inputName(const Invocation& invocation) {
    switch (invocation.source) {
    case DeclarationSource::file:
        return displayPath(invocation.operand, "--file");
    case DeclarationSource::recordsFile:
        return displayPath(invocation.operand, "--records");
    case DeclarationSource::standardInput:
    case DeclarationSource::recordsStandardInput:
        return "standard input";
    default:
        return "the declaration argument";
    }
}

// The declaration's bytes: the records joined, or the declaration given whole.
Result<DeclarationTexts> givenText(const Invocation& invocation, PreparedDeclaration& prepared, Print printLine) {
    using Given = Result<DeclarationTexts>;
    DeclarationTexts texts;
    if (invocation.source == DeclarationSource::recordsFile ||
        invocation.source == DeclarationSource::recordsStandardInput) {
        RecordList records = invocation.source == DeclarationSource::recordsFile ? readRecordsFile(invocation.operand)
                                                                                 : readRecordsFromStandardInput();
        if (!records.ok) {
            return Given::failure(records.error);
        }
        if (invocation.utf8) {
            Result<std::string> text =
                localeRecordsOfUtf8(records.value.text, records.value.starts, inputName(invocation));
            if (!text.ok) {
                return Given::failure(text.error);
            }
            records.value.text = std::move(text.value);
        }
        warnAboutByteOrderMark(records.value.inputWithByteOrderMark, "as part of the first record's key", prepared,
                               printLine);
        AssembledDeclaration joined = declarationOfRecordTexts(records.value.records());
        if (!joined.ok) {
            return Given::failure(joined.error);
        }
        texts.text = std::move(joined.value);
        return Given::success(std::move(texts));
    }
    DeclarationText given;
    if (invocation.source == DeclarationSource::file) {
        given = readDeclarationFile(invocation.operand);
    } else if (invocation.source == DeclarationSource::standardInput) {
        given = readDeclarationFromStandardInput();
    } else {
        given = DeclarationText::success({invocation.operand, {}});
    }
    if (!given.ok) {
        return Given::failure(given.error);
    }
    std::string error;
    if (!fromUtf8(invocation, given.value.text, inputName(invocation), error)) {
        return Given::failure(error);
    }
    warnAboutByteOrderMark(given.value.inputWithByteOrderMark, "as the separator (the declaration's first character)",
                           prepared, printLine);
    texts.text = std::move(given.value.text);
    return Given::success(std::move(texts));
}

}  // namespace

Declaration prepareDeclaration(const Invocation& invocation, Print printLine) {
    Declaration declaration;
    PreparedDeclaration& prepared = declaration.value;
    // The password first: read before the declaration, as it always was.
    const Result<std::vector<std::string>> appended = appendedRecords(invocation);
    if (!appended.ok) {
        declaration.error = appended.error;
        return declaration;
    }
    Result<DeclarationTexts> texts = givenText(invocation, prepared, printLine);
    if (!texts.ok) {
        declaration.error = texts.error;
        return declaration;
    }
    // The one conversion of the declaration.
    texts.value.conversionStatus = toWide(texts.value.text, texts.value.wide);
    if (!appended.value.empty()) {
        texts = appendRecords(std::move(texts.value), appended.value);
        if (!texts.ok) {
            declaration.error = texts.error;
            return declaration;
        }
    }
    prepared.text = std::move(texts.value.text);
    prepared.conversionStatus = texts.value.conversionStatus;
    prepared.isText = prepared.conversionStatus == 0;
    prepared.wide = std::move(texts.value.wide);
    // The one split.
    if (prepared.isText) {
        prepared.records = declarationRecordsOf(prepared.wide);
    }
    if (invocation.source == DeclarationSource::argument) {
        const std::size_t given =
            prepared.records.count > appended.value.size() ? prepared.records.count - appended.value.size() : 0;
        warnAboutPasswordInArgument(prepared, given, printLine);
    }
    declaration.ok = true;
    return declaration;
}

}  // namespace cvclientcfg::tool
