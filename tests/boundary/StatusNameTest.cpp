// Hosts log and compare the names getStatusName gives, so every status keeps
// its name, and a value that only looks like a known one after truncation
// (to 8 or 32 bits) is still "other".
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "NamedCases.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

struct StatusNameCase : NamedCase {
    unsigned long status;
    const char* expected;
};

class StatusName : public ::testing::TestWithParam<StatusNameCase> {};

TEST_P(StatusName, IsTheStableNameOfTheStatus) {
    const StatusNameCase& c = GetParam();
    const char* name = getStatusName(c.status);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.expected);
    // Static: the same text at every call, never to be released.
    EXPECT_EQ(getStatusName(c.status), name);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusName,
    ::testing::Values(
        StatusNameCase{"Ok", CVCLIENTCFG_STATUS_OK, "ok"},
        StatusNameCase{"AgentFailed", CVCLIENTCFG_STATUS_AGENT_FAILED, "agent_failed"},
        StatusNameCase{"AccountIncomplete", CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE, "account_incomplete"},
        StatusNameCase{"MissingGroup", CVCLIENTCFG_STATUS_MISSING_GROUP, "missing_group"},
        StatusNameCase{"Einval", EINVAL, "invalid_argument"}, StatusNameCase{"Eilseq", EILSEQ, "invalid_encoding"},
        StatusNameCase{"AfterAccountIncomplete", 3, "other"}, StatusNameCase{"BeforeMissingGroup", 1320, "other"},
        StatusNameCase{"AfterMissingGroup", 1322, "other"}, StatusNameCase{"OkIn8Bits", 256, "other"},
        StatusNameCase{"AgentFailedIn32Bits", 0x100000001UL, "other"}, StatusNameCase{"Largest", ULONG_MAX, "other"}),
    caseName);

}  // namespace
}  // namespace cvclientcfg::test
