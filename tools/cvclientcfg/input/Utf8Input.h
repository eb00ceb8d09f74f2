// --utf-8: every input of the run (the declaration argument, --file,
// --records, the password) is UTF-8, whatever the locale. Each is decoded
// strictly here (no locale takes part), each character written with the C
// library in the locale's multibyte encoding, and read back as the library
// reads it (mbrtowc in the same locale, what its mbstowcs does over the
// whole): a text that is no valid UTF-8, or a character that cannot be
// written or does not come back as itself (EUC-JP writes U+00A5 as the byte
// of "\", GB18030 reads U+1E3F back as U+E7C7), is refused, so that the
// library never takes another text than the one given.
//
// A refusal names the input, the locale's encoding (nl_langinfo(CODESET))
// and where: the character, counted from 1 (for --records, in its record),
// never the character itself, which may be part of a password.
#ifndef CVCLIENTCFG_TOOL_UTF8INPUT_H
#define CVCLIENTCFG_TOOL_UTF8INPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "input/Result.h"

namespace cvclientcfg::tool {

// The text in the locale's encoding; an error is the line that says why.
// `input` names it in that line ("the declaration argument", "standard
// input", "'file'").
Result<std::string> localeTextOfUtf8(const std::string& utf8, const std::string& input);

// The same for records each ended by a NUL, starting at `starts` (as
// InputRecords holds them); the starts are moved to where the records begin
// in the converted text.
Result<std::string> localeRecordsOfUtf8(const std::string& utf8, std::vector<std::uint32_t>& starts,
                                        const std::string& input);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_UTF8INPUT_H
