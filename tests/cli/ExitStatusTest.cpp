// The library's 64-bit statuses must never reach the shell as 0 by
// truncation, and every command names them alike.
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
using tool::statusName;

TEST(ExitStatus, IsZeroOnlyForStatusZero) {
    EXPECT_EQ(exitStatusFor(0), 0);
    const std::vector<unsigned long> failures = {1, 2, EILSEQ, 255, 256, 512, 1321, 0x100000000UL, ULONG_MAX};
    for (unsigned long status : failures) {
        EXPECT_EQ(exitStatusFor(status), 1) << status;
    }
}

TEST(ExitStatus, EveryStatusHasItsStableName) {
    struct Case {
        unsigned long status;
        std::string name;
    };
    const std::vector<Case> cases = {{0, "ok"},          {1, "agent_failed"},         {2, "account_incomplete"},
                                     {1321, "missing_group"}, {EINVAL, "invalid_argument"}, {EILSEQ, "invalid_encoding"},
                                     {3, "other"},       {256, "other"},              {ULONG_MAX, "other"}};
    for (const Case& c : cases) {
        EXPECT_EQ(statusName(c.status), c.name) << c.status;
    }
}

TEST(ExitStatus, DescriptionNamesTheCommandTheFullNumberAndTheName) {
    struct Case {
        Command command;
        std::string commandWord;
    };
    const std::vector<Case> commands = {{Command::uids, "uids"}, {Command::configure, "configure"}, {Command::check, "check"}};
    for (const Case& c : commands) {
        for (unsigned long status : {1UL, 2UL, static_cast<unsigned long>(EILSEQ), 256UL, 1321UL, ULONG_MAX}) {
            const std::string line = describeFailure(c.command, status);
            EXPECT_EQ(line.rfind("cvclientcfg: " + c.commandWord + " ", 0), 0U) << line;
            EXPECT_NE(line.find("status " + std::to_string(status) + " (" + statusName(status) + ")"), std::string::npos)
                << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
}

TEST(ExitStatus, PointsToTheWarningLinesOnlyForARunsMissingAccount) {
    EXPECT_NE(describeFailure(Command::check, 2).find("warning lines"), std::string::npos);
    EXPECT_NE(describeFailure(Command::configure, 2).find("warning lines"), std::string::npos);
    EXPECT_EQ(describeFailure(Command::uids, 2).find("warning lines"), std::string::npos);
}

}  // namespace
}  // namespace cvclientcfg::test
