// The split of a record text into key/value pairs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "NamedCases.h"
#include "Pairs.h"

namespace cvclientcfg::test {
namespace {

struct SplitCase : NamedCase {
    wchar_t separator;
    std::wstring text;  // the record text: what follows the separator
    Pairs expected;
};

Pairs split(wchar_t separator, std::wstring& buffer) {
    ClientConfiguration configuration;
    return pairsOf(configuration.kvpsplit(separator, buffer.data()));
}

class KvpSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(KvpSplit, GivesThePairsOfTheRecordsInOrder) {
    std::wstring buffer = GetParam().text;
    EXPECT_EQ(split(GetParam().separator, buffer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, KvpSplit,
    ::testing::Values(
        SplitCase{"Semicolon", L';', L"A=1;B=2", {{L"A", L"1"}, {L"B", L"2"}}},
        SplitCase{"LeadingDoubledTrailing", L';', L";;A=1;;B=2;", {{L"A", L"1"}, {L"B", L"2"}}},
        SplitCase{"OnlySeparators", L';', L";;;", {}},
        SplitCase{"EmptyText", L';', L"", {}},
        SplitCase{"ValueHoldsEquals", L';', L"K=a=b", {{L"K", L"a=b"}}},
        SplitCase{"EmptyKey", L';', L"=x", {{L"", L"x"}}},
        SplitCase{"EmptyValue", L';', L"K=", {{L"K", L""}}},
        SplitCase{"EmptyKeyAndValue", L';', L"=", {{L"", L""}}},
        SplitCase{"TwoEmptyPairs", L';', L"=;=", {{L"", L""}, {L"", L""}}},
        SplitCase{"NoTrimmingNoCaseChange", L';', L" k = V ", {{L" k ", L" V "}}},
        SplitCase{"Pipe", L'|', L"A=x;y|B=2", {{L"A", L"x;y"}, {L"B", L"2"}}},
        SplitCase{"Blank", L' ', L" A=1  B=2 ", {{L"A", L"1"}, {L"B", L"2"}}},
        SplitCase{"Comma", L',', L"FILESYSTEM=STANDARD,A=;", {{L"FILESYSTEM", L"STANDARD"}, {L"A", L";"}}},
        // A letter separates wherever it stands, inside a value too; what
        // follows it there is a record without "=".
        SplitCase{"Letter", L'x', L"A=1xB=2", {{L"A", L"1"}, {L"B", L"2"}}},
        SplitCase{"LetterInsideValue", L'x', L"K=axbxC=d", {{L"K", L"a"}, {L"C", L"d"}}},
        // With "=" as the separator keys and values take turns.
        SplitCase{"EqualsAlternates", L'=', L"A=B=C=D", {{L"A", L"B"}, {L"C", L"D"}}},
        SplitCase{"EqualsLastKeyAlone", L'=', L"A=B=C", {{L"A", L"B"}}},
        SplitCase{"EqualsLeadingSeparator", L'=', L"=A=B", {{L"A", L"B"}}},
        SplitCase{"EqualsSingleKey", L'=', L"A", {}},
        // A record without "=" gives no pair and never swallows the next one.
        SplitCase{"NoEqualsThenRecord", L';', L"A;B=C", {{L"B", L"C"}}},
        SplitCase{"NoEqualsAlone", L';', L"A", {}},
        SplitCase{"NoEqualsLast", L';', L"B=C;A", {{L"B", L"C"}}},
        SplitCase{"NoEqualsAnywhere", L';', L"A;B;C", {}},
        SplitCase{"NoEqualsBeforeAgentKey", L';', L"A;FILESYSTEM=STANDARD", {{L"FILESYSTEM", L"STANDARD"}}},
        SplitCase{"NoEqualsBetweenRecords", L';', L"K=1;;A;;L=2;B", {{L"K", L"1"}, {L"L", L"2"}}}),
    caseName);

// A short declaration and a long one take different ways through the split
// (the first pairs are noted while counting, the rest found again): around
// and far beyond the point where the way changes, every pair comes out, in
// order, pointing into the text.
TEST(KvpSplitText, GivesEveryPairOfShortAndLongRecordTextsAlike) {
    for (const std::size_t count : {1U, 2U, 31U, 32U, 33U, 34U, 64U, 65U, 1000U}) {
        std::wstring text;
        Pairs expected;
        for (std::size_t i = 0; i < count; ++i) {
            const std::wstring key = L"K" + std::to_wstring(i);
            const std::wstring value = std::wstring(i % 3, L'v') + std::to_wstring(i);
            // Empty records and records without "=" between them give no pair.
            text += (i % 5 == 0 ? L";;" : L";") + key + L"=" + value + (i % 7 == 0 ? L";NOEQUALS" : L"");
            expected.emplace_back(key, value);
        }
        std::wstring buffer = text;
        const wchar_t* const first = buffer.data();
        ClientConfiguration configuration;
        const KVPList pairs = configuration.kvpsplit(L';', buffer.data());
        EXPECT_EQ(pairsOf(pairs), expected) << count << " records";
        for (const auto& [key, value] : pairs) {
            EXPECT_TRUE(key >= first && value > key && value < first + buffer.size()) << count << " records";
        }
    }
}

TEST(KvpSplitText, NullTextGivesNoPairs) {
    ClientConfiguration configuration;
    EXPECT_TRUE(configuration.kvpsplit(L';', nullptr).empty());
}

TEST(KvpSplitText, PairsPointIntoTheGivenTextWithNulsWrittenInPlace) {
    std::wstring buffer = L"A=1;BB=22;";
    wchar_t* text = buffer.data();
    ClientConfiguration configuration;
    const KVPList pairs = configuration.kvpsplit(L';', text);

    ASSERT_EQ(pairs.size(), 2U);
    EXPECT_EQ(pairs[0].first, text + 0);
    EXPECT_EQ(pairs[0].second, text + 2);
    EXPECT_EQ(pairs[1].first, text + 4);
    EXPECT_EQ(pairs[1].second, text + 7);
    // The "=" and the separators that end a key or value became NULs; nothing
    // else changed, and the text's own terminator stayed where it was.
    EXPECT_EQ(buffer, std::wstring(L"A\0" L"1\0" L"BB\0" L"22\0", 10));
    EXPECT_EQ(text[10], L'\0');
}

}  // namespace
}  // namespace cvclientcfg::test
