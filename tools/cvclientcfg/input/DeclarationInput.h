// Reading a declaration, a list of records or a password from a file or
// from standard input.
//
// Editors and `echo` end a file's last line with a line end; passed on, it
// would become part of the last record's value (a password of "secret\n").
// So exactly one final "\n" or "\r\n" is removed, and nothing else: blanks
// and further line ends are data, as they are in an argument. A NUL byte is
// refused everywhere: the library reads a declaration up to its first NUL, so
// whatever followed it would be dropped without a word.
#ifndef CVCLIENTCFG_TOOL_DECLARATIONINPUT_H
#define CVCLIENTCFG_TOOL_DECLARATIONINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/InputLimits.h"
#include "input/Result.h"

namespace cvclientcfg::tool {

struct InputText {
    std::string text;
    // The name of the input when the text starts with a UTF-8 byte-order
    // mark, for a warning of its own; empty when it does not. The mark stays
    // part of the text as all other bytes do (the library would read it as
    // the separator, or as part of the first key).
    std::string inputWithByteOrderMark;
};

// The records as read: each ends with a NUL where its line end was, so that
// a long list is taken apart in place instead of copied record by record.
struct InputRecords {
    std::string text;
    // Where each record starts in text (32 bits: an input is at most
    // maximumDeclarationBytes long).
    std::vector<std::uint32_t> starts;
    // As in InputText: the name of the input when it starts with the mark.
    std::string inputWithByteOrderMark;

    // Each record, NUL-terminated, into text: valid while text is.
    std::vector<const char*> records() const;
};

// An error names the file ("standard input" for "-") and never shows the
// content.
using DeclarationText = Result<InputText>;
using RecordList = Result<InputRecords>;

// Removes one final "\n" or "\r\n", if there is one.
void stripFinalLineEnd(std::string& text);

// Reads the whole stream, then strips the final line end.
DeclarationText readDeclaration(std::FILE* stream, const std::string& displayName);

// Opens and reads the file at path.
DeclarationText readDeclarationFile(const std::string& path);

DeclarationText readDeclarationFromStandardInput();

// One record a line ("\n" or "\r\n"); empty lines are no records.
RecordList splitRecordLines(std::string text);
RecordList readRecordsFile(const std::string& path);
RecordList readRecordsFromStandardInput();

// The whole content is the password. One that comes out empty (nothing, or
// only a line end; Enter or Ctrl-D at a terminal) is refused: a password
// option that yields nothing is an unset variable or a wrong file, and
// whoever means the empty password writes CVUSER_PWD= in the declaration.
// Errors never name the file: a password given by mistake where its file
// belongs would be shown.
DeclarationText readPasswordFile(const std::string& path);
DeclarationText readPasswordFromStandardInput();

// How a path given on the command line is shown in a message: quoted, or
// described when it looks as if it held a password.
std::string displayPath(const std::string& path, const char* option);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONINPUT_H
