// What the conversions of a set of sample texts give: through the library,
// and through the C library directly in the locale that is in effect (the
// reference). Equal outcomes mean the library converted in that locale.
#ifndef CVCLIENTCFG_TESTS_LOCALE_OUTCOMES_H
#define CVCLIENTCFG_TESTS_LOCALE_OUTCOMES_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cvclientcfg::test {

// The outcome of a conversion: 0 and the text, or an errno value (and the
// text the caller's variable holds afterwards, if any).
template <class Text>
struct Converted {
    int error = 0;
    std::optional<Text> text;

    bool operator==(const Converted& other) const { return error == other.error && text == other.text; }
    bool operator!=(const Converted& other) const { return !(*this == other); }
};

using Narrowed = Converted<std::string>;
using Widened = Converted<std::wstring>;

std::ostream& operator<<(std::ostream& out, const Narrowed& converted);
std::ostream& operator<<(std::ostream& out, const Widened& converted);

// ASCII, U+00E9 and U+20AC, which C, Latin-1 and UTF-8 each treat apart, and
// Unicode tag characters, which UTF-8 encodes and 8-bit charsets drop.
const std::vector<std::wstring>& wideSamples();
// The same texts in the encodings in play, and bytes that are no UTF-8.
const std::vector<std::string>& byteSamples();
// What _xp_mbstowcs's target holds before each conversion.
extern const wchar_t* const earlierContent;

struct Outcomes {
    std::vector<Narrowed> narrowed;  // one per wide sample
    std::vector<Widened> widened;    // one per byte sample
    Narrowed uids;                   // "FSSTANDARD"
    // configureClient's status for a declaration holding each byte sample:
    // 0 when it converts, else the conversion's errno value.
    std::vector<unsigned long> configureStatus;
};

// Every conversion through the C library in the calling thread's current
// locale.
Outcomes convertedInTheCurrentLocale();

// Every conversion through the library, in the environment as it is.
Outcomes convertedByTheLibrary();

// Expects equal outcomes, naming each sample that differs.
void expectSameOutcomes(const Outcomes& library, const Outcomes& reference);

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_LOCALE_OUTCOMES_H
