// Text between the locale's encoding (in which the library takes and hands
// out text), wide text (in which the check works) and UTF-8 (in which JSON
// is written, whatever the locale).
#ifndef CVCLIENTCFG_TOOL_LOCALETEXT_H
#define CVCLIENTCFG_TOOL_LOCALETEXT_H

#include <string>

namespace cvclientcfg::tool {

// Through the library's own conversion; 0 or its errno value.
int toWide(const std::string& text, std::wstring& wide);

// In the process's LC_CTYPE locale, which the tool takes from the
// environment as the library does (and not through the library, whose
// buffers a test may stand in for). false when a character cannot be written.
bool toLocaleBytes(const std::wstring& text, std::string& bytes);

// As toLocaleBytes, for people: a character that cannot be written is "?".
std::string toLocaleText(const std::wstring& text);

// As toLocaleText, for a line of standard error or of --explain: control
// characters are written as \n, \r, \t or \xHH, so that a key or value
// neither breaks the line nor drives the terminal.
std::string toShownText(const std::wstring& text);

// A file name, in the locale's encoding, shown the same way.
std::string toShownName(const std::string& localeText);

// Characters that are no Unicode scalar value become U+FFFD.
std::string toUtf8(const std::wstring& text);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_LOCALETEXT_H
