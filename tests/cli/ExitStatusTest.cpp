// The library's 64-bit statuses must never reach the shell as 0 by
// truncation, and every command reports them alike.
#include "output/ExitStatus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace cvclientcfg::test {
namespace {

using tool::Command;
using tool::describeFailure;
using tool::exitStatusFor;

TEST(ExitStatus, IsZeroOnlyForStatusZero) {
    EXPECT_EQ(exitStatusFor(0), 0);
    const std::vector<unsigned long> failures = {1, 2, EILSEQ, 255, 256, 512, 1321, 0x100000000UL, ULONG_MAX};
    for (unsigned long status : failures) {
        EXPECT_EQ(exitStatusFor(status), 1) << status;
    }
}

// The name is the library's (getStatusName); the line is the tool's.
TEST(ExitStatus, DescriptionNamesTheCommandTheFullNumberAndTheName) {
    struct Case {
        Command command;
        unsigned long status;
        std::string line;
    };
    const std::vector<Case> cases = {
        {Command::uids, 1, "cvclientcfg: uids failed with status 1 (agent_failed)"},
        {Command::configure, EILSEQ,
         "cvclientcfg: configure failed with status " + std::to_string(EILSEQ) + " (invalid_encoding)"},
        {Command::check, 1321, "cvclientcfg: check failed with status 1321 (missing_group)"},
        {Command::configure, 256, "cvclientcfg: configure failed with status 256 (other)"},
        {Command::uids, ULONG_MAX, "cvclientcfg: uids failed with status " + std::to_string(ULONG_MAX) + " (other)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeFailure(c.command, c.status), c.line);
    }
}

TEST(ExitStatus, PointsToTheWarningLinesOnlyForARunsMissingAccount) {
    EXPECT_NE(describeFailure(Command::check, 2).find("warning lines"), std::string::npos);
    EXPECT_NE(describeFailure(Command::configure, 2).find("warning lines"), std::string::npos);
    EXPECT_EQ(describeFailure(Command::uids, 2).find("warning lines"), std::string::npos);
}

}  // namespace
}  // namespace cvclientcfg::test
