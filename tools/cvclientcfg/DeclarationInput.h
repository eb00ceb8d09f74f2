// Reading a declaration from a file or from standard input.
//
// Editors and `echo` end a file's last line with a line end; passed on, it
// would become part of the last record's value (a password of "secret\n").
// So exactly one final "\n" or "\r\n" is removed, and nothing else: blanks
// and further line ends are data, as they are in an argument.
#ifndef CVCLIENTCFG_TOOL_DECLARATIONINPUT_H
#define CVCLIENTCFG_TOOL_DECLARATIONINPUT_H

#include <cstdio>
#include <string>

namespace cvclientcfg::tool {

struct DeclarationText {
    bool ok = false;
    std::string text;
    // When not ok: why, as one line that names the file ("standard input"
    // for "-") and never shows the content.
    std::string error;
};

// Removes one final "\n" or "\r\n", if there is one.
void stripFinalLineEnd(std::string& text);

// Reads the whole stream, then strips the final line end. A NUL byte is
// refused: the library reads a declaration up to its first NUL, so whatever
// followed it would be dropped without a word.
DeclarationText readDeclaration(std::FILE* stream, const std::string& displayName);

// Opens and reads the file at path.
DeclarationText readDeclarationFile(const std::string& path);

DeclarationText readDeclarationFromStandardInput();

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONINPUT_H
