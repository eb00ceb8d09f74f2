// The library's 64-bit statuses must never reach the shell as 0 by truncation.
#include "ExitStatus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace {

using cvclientcfg::tool::describeFailure;
using cvclientcfg::tool::exitStatusFor;

TEST(ExitStatus, IsZeroOnlyForStatusZero) {
    EXPECT_EQ(exitStatusFor(0), 0);
    const std::vector<unsigned long> failures = {1, 2, EILSEQ, 255, 256, 512, 1321, 0x100000000UL, ULONG_MAX};
    for (unsigned long status : failures) {
        EXPECT_EQ(exitStatusFor(status), 1) << status;
    }
}

TEST(ExitStatus, DescriptionNamesTheCommandAndTheFullStatusNumber) {
    const std::vector<unsigned long> statuses = {1, 2, EILSEQ, 256, 1321, ULONG_MAX};
    for (unsigned long status : statuses) {
        const std::string line = describeFailure("configure", status);
        EXPECT_EQ(line.rfind("cvclientcfg: configure ", 0), 0U) << line;
        EXPECT_NE(line.find("status " + std::to_string(status)), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST(ExitStatus, ExplainsTheRunsOwnCodesOnlyForTheRun) {
    EXPECT_NE(describeFailure("check", 2).find("missing"), std::string::npos);
    EXPECT_EQ(describeFailure("uids", 2).find("missing"), std::string::npos);
    EXPECT_NE(describeFailure("uids", EILSEQ).find("encoding"), std::string::npos);
}

}  // namespace
