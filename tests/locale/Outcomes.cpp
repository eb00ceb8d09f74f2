/*
 * Converts one fixed list of samples twice, once with wcstombs and mbstowcs in the calling
 * thread's locale and once with the client library's own functions, and gathers each run in an
 * Outcomes. Both runs walk the sample lists in the same order, so entry i of a result vector
 * belongs to sample i, and expectSameOutcomes relies on that to pair them. Nothing here sets a
 * locale or an environment variable, so the caller must have both in place before it asks for
 * either run.
 */
#include "Outcomes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "cvclientcfg.h"

namespace cvclientcfg::test {

// Reading each byte as unsigned char keeps 0xe9 from being sign-extended and printed as ffffffe9.
// The switch back to std::dec matters because the base sticks to the stream and would turn later
// error numbers into hex.
std::ostream& operator<<(std::ostream& out, const Narrowed& converted) {
    out << "{error " << converted.error << ", ";
    if (!converted.text) {
        return out << "no text}";
    }
    out << "bytes";
    for (const unsigned char byte : *converted.text) {
        out << ' ' << std::hex << static_cast<int>(byte) << std::dec;
    }
    return out << '}';
}

std::ostream& operator<<(std::ostream& out, const Widened& converted) {
    out << "{error " << converted.error << ", ";
    if (!converted.text) {
        return out << "no text}";
    }
    out << "characters";
    for (const wchar_t character : *converted.text) {
        out << " U+" << std::hex << static_cast<unsigned long>(character) << std::dec;
    }
    return out << '}';
}

const std::vector<std::wstring>& wideSamples() {
    static const std::vector<std::wstring> samples = {
        L"", L"plain ASCII", L"caf\u00e9", L"abc \u00e9 \u20ac", L"\U000E0001\U000E0041\U000E0042x",
        L"\U000E0001\U000E0002\U000E0003"};
    return samples;
}

const std::vector<std::string>& byteSamples() {
    static const std::vector<std::string> samples = {"", "plain ASCII", "caf\xc3\xa9 \xe2\x82\xac", "caf\xe9",
                                                     "\xff\xfe"};
    return samples;
}

const wchar_t* const earlierContent = L"earlier content";

namespace {

Narrowed narrowedInTheCurrentLocale(const std::wstring& text) {
    // With a null destination wcstombs only counts the bytes, without the terminator. errno has to
    // be read before another call can overwrite it.
    const std::size_t length = std::wcstombs(nullptr, text.c_str(), 0);
    if (length == static_cast<std::size_t>(-1)) {
        return {errno, std::nullopt};
    }
    // Room for every character and the terminator: glibc aborts when the
    // characters that the limit lets it read all convert to nothing.
    std::string bytes(length + text.size() + 1, '\0');
    std::wcstombs(&bytes[0], text.c_str(), bytes.size());
    // Cuts off the spare room. Three tag characters that all convert to nothing give length 0 and
    // a buffer of 4 bytes, which ends up empty.
    bytes.resize(length);
    return {0, bytes};
}

// A failed conversion leaves the caller's text as it was.
Widened widenedInTheCurrentLocale(const std::string& bytes) {
    const std::size_t length = std::mbstowcs(nullptr, bytes.c_str(), 0);
    if (length == static_cast<std::size_t>(-1)) {
        return {errno, std::wstring(earlierContent)};
    }
    std::wstring text(length, L'\0');
    // The limit equals the counted length, so no terminator is written; the wstring keeps its own.
    std::mbstowcs(&text[0], bytes.c_str(), length);
    return {0, text};
}

// The buffer starts out null, so a call that leaves it alone is recorded as "no text" rather than
// as an empty string. The text is copied before the buffer is released.
Narrowed libraryNarrowed(const std::wstring& text) {
    char* buffer = nullptr;
    const int error = _xp_wcstombs(&buffer, text);
    Narrowed result{error, buffer != nullptr ? std::optional<std::string>(buffer) : std::nullopt};
    releaseBuffer(&buffer);
    return result;
}

Widened libraryWidened(const std::string& bytes) {
    // Starts with the same content that the reference returns on failure, so a target altered by a
    // failed call shows up as a difference.
    std::wstring target = earlierContent;
    std::string source = bytes;
    const int error = _xp_mbstowcs(target, &source[0]);
    return {error, target};
}

std::string declarationHolding(const std::string& bytes) { return ";FILESYSTEM=STANDARD;CVUSER_NAME=" + bytes; }

}  // namespace

Outcomes convertedInTheCurrentLocale() {
    Outcomes outcomes;
    for (const std::wstring& text : wideSamples()) {
        outcomes.narrowed.push_back(narrowedInTheCurrentLocale(text));
    }
    for (const std::string& bytes : byteSamples()) {
        outcomes.widened.push_back(widenedInTheCurrentLocale(bytes));
        // Only the error of this conversion is kept, as the status to expect from configureClient.
        const Widened declaration = widenedInTheCurrentLocale(declarationHolding(bytes));
        outcomes.configureStatus.push_back(static_cast<unsigned long>(declaration.error));
    }
    outcomes.uids = narrowedInTheCurrentLocale(L"FSSTANDARD");
    return outcomes;
}

Outcomes convertedByTheLibrary() {
    Outcomes outcomes;
    for (const std::wstring& text : wideSamples()) {
        outcomes.narrowed.push_back(libraryNarrowed(text));
    }
    for (const std::string& bytes : byteSamples()) {
        outcomes.widened.push_back(libraryWidened(bytes));
        char* message = nullptr;
        outcomes.configureStatus.push_back(configureClient(declarationHolding(bytes).c_str(), &message));
        releaseBuffer(&message);
    }
    char* uids = nullptr;
    const auto error = static_cast<int>(getDiscoveredUIDs(&uids));
    outcomes.uids = {error, uids != nullptr ? std::optional<std::string>(uids) : std::nullopt};
    releaseBuffer(&uids);
    return outcomes;
}

void expectSameOutcomes(const Outcomes& library, const Outcomes& reference) {
    for (std::size_t i = 0; i < wideSamples().size(); ++i) {
        // EXPECT lets the loop go on past a mismatch, while at() throws if a run yielded fewer
        // entries than there are samples. The 0 in the message merely wraps the input for
        // printing.
        EXPECT_EQ(library.narrowed.at(i), reference.narrowed.at(i))
            << "_xp_wcstombs of " << Widened{0, wideSamples()[i]};
    }
    for (std::size_t i = 0; i < byteSamples().size(); ++i) {
        EXPECT_EQ(library.widened.at(i), reference.widened.at(i))
            << "_xp_mbstowcs of " << Narrowed{0, byteSamples()[i]};
        EXPECT_EQ(library.configureStatus.at(i), reference.configureStatus.at(i))
            << "configureClient of a declaration holding " << Narrowed{0, byteSamples()[i]};
    }
    EXPECT_EQ(library.uids, reference.uids) << "getDiscoveredUIDs";
}

}  // namespace cvclientcfg::test
