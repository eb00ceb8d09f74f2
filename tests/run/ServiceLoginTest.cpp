// Validating the service login on a real configuration object, through the
// exported class.
#include <gtest/gtest.h>

#include <string>

#include "ClientConfiguration.h"
#include "GroupEntries.h"

namespace cvclientcfg::test {
namespace {

// Calls validateCorvaneLogin on a real configuration for each pairing of an empty or a small
// declaration with an unset or a set account. All four must give status 0, with or without a
// report list.
TEST(ServiceLogin, ValidateCorvaneLoginSucceedsAndLeavesTheReportList) {
    for (const wchar_t* declaration : {L"", L";FILESYSTEM=STANDARD"}) {
        for (const bool filled : {false, true}) {
            ClientConfiguration configuration;
            std::wstring message;
            configuration.declare(declaration, message);
            if (filled) {
                configuration.setCorvaneUser(L"CORP", L"operator", L"s3cret");
            }
            EXPECT_EQ(configuration.validateCorvaneLogin(nullptr), 0UL);

            searchGroups report = groupListOf({L"G1", L"Admin\\*", L"G3"}, {L"Administrators"});
            // Pins the starting state, so that the same comparison after the call fails on any
            // change to names, order or flags.
            ASSERT_EQ(entriesOf(report), (Entries{{L"G1", false}, {L"Admin\\*", true}, {L"G3", false}}));
            EXPECT_EQ(configuration.validateCorvaneLogin(&report), 0UL);
            EXPECT_EQ(entriesOf(report), (Entries{{L"G1", false}, {L"Admin\\*", true}, {L"G3", false}}));
            EXPECT_TRUE(message.empty());
        }
    }
}

}  // namespace
}  // namespace cvclientcfg::test
