// The records of a declaration, kept as their pairs alone and walked with
// the records without "=" found again between them: every record in order,
// each where it stands, with its place among all; also across the stretches
// the library's split is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/DeclarationRecords.h"

namespace cvclientcfg::test {
namespace {

using tool::RecordSpan;

// The records as anyone would cut them: at the separator, empty ones left
// out, the key up to the first "=" (the separator is not "=").
std::vector<RecordSpan> cutByHand(const std::wstring& declaration) {
    std::vector<RecordSpan> records;
    std::size_t start = 1;
    while (start < declaration.size()) {
        std::size_t end = declaration.find(declaration[0], start);
        end = end == std::wstring::npos ? declaration.size() : end;
        if (end > start) {
            RecordSpan record;
            record.start = static_cast<std::uint32_t>(start);
            const auto first = declaration.begin() + static_cast<std::ptrdiff_t>(start);
            const auto equals = static_cast<std::size_t>(
                std::find(first, declaration.begin() + static_cast<std::ptrdiff_t>(end), L'=') - declaration.begin());
            record.hasEquals = equals < end;
            record.keyLength = static_cast<std::uint32_t>((record.hasEquals ? equals : end) - start);
            record.valueLength = record.hasEquals ? static_cast<std::uint32_t>(end - equals - 1) : 0;
            records.push_back(record);
        }
        start = end + 1;
    }
    return records;
}

void expectWalkedAsCut(const std::wstring& declaration) {
    const std::vector<RecordSpan> expected = cutByHand(declaration);
    const tool::DeclarationRecords records = tool::declarationRecordsOf(declaration);
    EXPECT_EQ(records.count, expected.size());
    std::size_t index = 0;
    std::size_t pairs = 0;
    for (tool::RecordWalk walk(declaration, records.pairs); walk.next(); ++index) {
        ASSERT_LT(index, expected.size());
        const RecordSpan& record = walk.record();
        EXPECT_EQ(walk.position(), index + 1);
        EXPECT_EQ(record.start, expected[index].start) << "record " << index + 1;
        EXPECT_EQ(record.hasEquals, expected[index].hasEquals) << "record " << index + 1;
        EXPECT_EQ(record.keyLength, expected[index].keyLength) << "record " << index + 1;
        EXPECT_EQ(record.valueLength, expected[index].valueLength) << "record " << index + 1;
        if (record.hasEquals) {
            EXPECT_EQ(walk.pair(), pairs);
            EXPECT_EQ(records.pairs[pairs++].position, index + 1);
        }
    }
    EXPECT_EQ(index, expected.size());
    EXPECT_EQ(pairs, records.pairs.size());
}

TEST(DeclarationRecords, AreWalkedInOrderWithThoseWithoutEqualsBetweenThePairs) {
    for (const std::wstring declaration :
         {L"", L";", L";;", L";A=1", L";JUNK", L";A=1;JUNK;;B=;=;C==2;;", L";JUNK;A=1", L";A=1;J;K;L", L"|a=b;c|d|"}) {
        SCOPED_TRACE(std::string(declaration.begin(), declaration.end()));
        expectWalkedAsCut(declaration);
    }
}

TEST(DeclarationRecords, AreWalkedAlikeAcrossTheStretchesOfTheSplit) {
    // The split takes 65536 characters at a time, to the next separator: a
    // record on either side of that place, or over it, is cut alike.
    constexpr std::size_t stretch = 65536;
    for (const std::size_t at : {stretch - 2, stretch - 1, stretch, stretch + 1, stretch + 2}) {
        for (const std::wstring& record : {std::wstring(L"K=v"), std::wstring(L"JUNK"), std::wstring(L"=")}) {
            std::wstring declaration = L";";
            while (declaration.size() < at) {
                declaration += (declaration.size() % 3 == 0 ? L"A=1;" : L"JU;");
            }
            declaration.resize(at);
            declaration += L";" + record + L";B=2;" + std::wstring(stretch, L'x') + L";C=3";
            SCOPED_TRACE(at);
            expectWalkedAsCut(declaration);
        }
    }
}

TEST(DeclarationRecords, TakeNoRoomForRecordsWithoutEquals) {
    std::wstring declaration = L";";
    for (int record = 0; record < 10000; ++record) {
        declaration += L"J;";
    }
    declaration += L"K=v";
    const tool::DeclarationRecords records = tool::declarationRecordsOf(declaration);
    EXPECT_EQ(records.count, 10001U);
    ASSERT_EQ(records.pairs.size(), 1U);
    EXPECT_EQ(records.pairs[0].position, 10001U);
    EXPECT_LE(records.pairs.capacity(), 1U);
}

}  // namespace
}  // namespace cvclientcfg::test
