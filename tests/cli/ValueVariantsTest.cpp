// The values tried under a key that did nothing with its own: the value in
// other letter case and without blanks, each once, none equal to the value.
// A variant left out makes a known key's record read as an unknown key.
#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <string>
#include <vector>

#include "check/RecordEffects.h"
#include "text/LocaleText.h"

namespace cvclientcfg::test {
namespace {

struct VariantCase {
    std::wstring value;
    std::vector<std::wstring> variants;
};

TEST(ValueVariants, AreEachOtherCaseAndTheTrimmedValueOnceInOrder) {
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::vector<VariantCase> cases = {
        {L"v000001", {L"V000001"}},
        {L"STANDARD", {L"standard"}},
        {L"MiXed", {L"MIXED", L"mixed"}},
        {L"A b", {L"A B", L"a b"}},
        {L" a ", {L" A ", L"a", L"A"}},
        {L"\tAb", {L"\tAB", L"\tab", L"Ab", L"AB"}},
        {L"B ", {L"b ", L"B"}},
        {L"123", {}},
        {L"", {}},
        {L"  ", {L""}},
        {L"\u00e9t\u00e9", {L"\u00c9T\u00c9"}},
        {L"\u00c9t\u00e9", {L"\u00c9T\u00c9", L"\u00e9t\u00e9"}},
    };
    // One object for all: each call reuses the storage of the last.
    tool::ValueVariants variants;
    for (const VariantCase& tried : cases) {
        SCOPED_TRACE(tool::toShownText(tried.value));
        std::vector<std::wstring> made;
        for (variants.of(tried.value); variants.next();) {
            made.emplace_back(variants.variant());
        }
        EXPECT_EQ(made, tried.variants);
    }
    std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace
}  // namespace cvclientcfg::test
