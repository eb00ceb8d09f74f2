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

// The one way the tool shows a text that comes from its input or its
// environment (keys and values in warnings and in --explain, file names,
// locale names): control characters are written as \n, \r, \t or \xHH, and
// "\" as \\, so that a key or value neither breaks the line nor drives the
// terminal; invisible and format characters (InvisibleCharacters.h) and those
// the locale cannot write as \uHHHH or \UHHHHHHHH, so that what is shown is
// what the input holds.
std::string toShownText(const std::wstring& text);

// A text in the locale's encoding (a file name, an environment variable's
// value) shown the same way; bytes that are no text in the locale as \xHH.
std::string toShownName(const std::string& localeText);

// Characters that are no Unicode scalar value become U+FFFD.
std::string toUtf8(const std::wstring& text);
// One character so, appended.
void appendUtf8(std::string& out, char32_t code);

// A text in the locale's encoding (the library's, or a line of the tool's
// that names a file) in UTF-8; as it is when it is no text in the locale.
std::string localeTextToUtf8(const std::string& localeText);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_LOCALETEXT_H
