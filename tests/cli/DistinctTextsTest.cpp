// The table that numbers distinct texts: every text gets the number it had
// the first time, and the table grows before a search could find no empty
// slot, from every size it starts at.
#include "check/DistinctTexts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cvclientcfg::test {
namespace {

using tool::DistinctTexts;

std::vector<std::wstring> distinctTexts(std::size_t count) {
    std::vector<std::wstring> texts;
    for (std::size_t index = 0; index < count; ++index) {
        texts.push_back(L"CVUSER_NAME=value" + std::to_wstring(index));
    }
    return texts;
}

// Each insertion is checked at once, so a table that would fill up fails
// here, before the search that never ends.
void expectNumberedInOrder(DistinctTexts& table, const std::vector<std::wstring>& texts, bool sameHash) {
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const std::size_t hash = sameHash ? 7 : DistinctTexts::hashOf(texts[index]);
        ASSERT_EQ(table.idOf(texts[index], hash), index);
        ASSERT_LE(table.size() * 2, table.slotCount()) << "after " << index + 1 << " texts";
    }
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const std::size_t hash = sameHash ? 7 : DistinctTexts::hashOf(texts[index]);
        ASSERT_EQ(table.idOf(texts[index], hash), index);
    }
    EXPECT_EQ(table.size(), texts.size());
}

TEST(DistinctTexts, GrowsBeforeItIsMoreThanHalfFullFromEveryStart) {
    // 0 and 1: the smallest table; 8: exactly half of it; 9: one more; 40
    // values of one key, as a declaration gives them.
    const std::vector<std::wstring> texts = distinctTexts(100);
    for (const std::size_t expected : {0U, 1U, 8U, 9U, 40U, 100U}) {
        for (const bool sameHash : {false, true}) {
            SCOPED_TRACE("expected " + std::to_string(expected) + (sameHash ? ", one hash" : ""));
            DistinctTexts table(expected);
            expectNumberedInOrder(table, texts, sameHash);
        }
    }
}

TEST(DistinctTexts, TextsThatShareAHashAreStillTold) {
    DistinctTexts table(4);
    EXPECT_EQ(table.idOf(L"A=1", 5), 0U);
    EXPECT_EQ(table.idOf(L"A=2", 5), 1U);
    EXPECT_EQ(table.idOf(L"A=1", 5), 0U);
    // The same slot, another fingerprint.
    EXPECT_EQ(table.idOf(L"B=1", 5 + (std::size_t{1} << 20U)), 2U);
    EXPECT_EQ(table.idOf(L"B=1", 5 + (std::size_t{1} << 20U)), 2U);
    EXPECT_EQ(table.idOf(L"", 5), 3U);
    EXPECT_EQ(table.size(), 4U);
}

}  // namespace
}  // namespace cvclientcfg::test
