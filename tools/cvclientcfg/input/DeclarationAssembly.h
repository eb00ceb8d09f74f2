// Building the declaration that goes to the library from records given apart
// (--records), the force record (--force) and a password given apart
// (--password-file, --password-stdin), which come last in that order.
//
// A record cannot hold the declaration's separator: the library would split
// it in two, and a password that holds it would silently become a shorter
// password and a stray record. So when any record holds the separator, all
// records are joined again with a separator that none of them holds.
#ifndef CVCLIENTCFG_TOOL_DECLARATIONASSEMBLY_H
#define CVCLIENTCFG_TOOL_DECLARATIONASSEMBLY_H

#include <string>
#include <vector>

#include "input/Result.h"

namespace cvclientcfg::tool {

// The declaration; an error names no record.
using AssembledDeclaration = Result<std::string>;

// The record that carries a password given apart.
std::string passwordRecord(const std::string& password);

// The record --force adds: configure even after a failed pre-check.
const char* forceRecord();

// Joins the records with a separator that occurs in none of them, the one
// the library chooses (joinRecords(3)).
AssembledDeclaration declarationOfRecords(const std::vector<std::string>& records);
// The same of NUL-terminated records, such as those read in place.
AssembledDeclaration declarationOfRecordTexts(const std::vector<const char*>& records);

// A declaration in the locale's encoding and, when it is text there, the
// same converted to wide text once (its first character the separator).
struct DeclarationTexts {
    std::string text;
    // The conversion's status: 0 (text in the locale), or its errno value.
    int conversionStatus = 0;
    std::wstring wide;
};

// The declaration with more records last, in their order, its wide text
// extended by the records' own (the declaration is not converted again);
// rejoined with a fresh separator when one of them holds the declaration's
// own, and then converted afresh, being a new text.
Result<DeclarationTexts> appendRecords(DeclarationTexts declaration, const std::vector<std::string>& records);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONASSEMBLY_H
