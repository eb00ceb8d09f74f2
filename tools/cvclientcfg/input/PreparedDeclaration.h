// The declaration as it travels through the tool: read once (from the
// argument, --file or --records, with --force's record and the password
// given apart appended last), converted to wide text once and split into
// records once. The check takes its wide text and records, the report keeps
// them, and the library gets its bytes: nothing converts or splits it again.
#ifndef CVCLIENTCFG_TOOL_PREPAREDDECLARATION_H
#define CVCLIENTCFG_TOOL_PREPAREDDECLARATION_H

#include <string>
#include <vector>

#include "check/DeclarationRecords.h"
#include "check/Warnings.h"
#include "input/CommandLine.h"
#include "input/Result.h"

namespace cvclientcfg::tool {

struct PreparedDeclaration {
    // In the locale's encoding, as the library takes it.
    std::string text;
    // Whether the text is text in the locale; when not, the library refuses
    // it whole and there is nothing to check (wide and records are empty).
    bool isText = false;
    // The conversion's status: 0, or its errno value (EILSEQ).
    int conversionStatus = 0;
    std::wstring wide;
    DeclarationRecords records;
    // The warnings about how it was given, in order (printed already); for
    // the JSON object. Kept also when the declaration failed.
    std::vector<Warning> warnings;
};

using Declaration = Result<PreparedDeclaration>;

// Reads the inputs the invocation names and prepares the declaration;
// warnings about the input are printed with `printLine` as they are found.
// An error is the line that says why (exit status 3).
Declaration prepareDeclaration(const Invocation& invocation, void (*printLine)(const std::string& line));

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_PREPAREDDECLARATION_H
