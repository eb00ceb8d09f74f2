// The password warning follows the library's split: a record whose key is
// exactly CVUSER_PWD, whatever the separator.
#include "input/PasswordRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestLocales.h"

namespace cvclientcfg::test {
namespace {

using tool::holdsPasswordRecord;

// C.UTF-8 is installed on every machine, so LOCPATH is not needed (glibc
// keeps what it allocates for a LOCPATH search, which LeakSanitizer reports).
std::unique_ptr<ScopedEnvironment> utf8Environment() {
    auto environment = std::make_unique<ScopedEnvironment>();
    environment->unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", "C.UTF-8");
    return environment;
}

struct Case {
    std::string declaration;
    bool holdsPassword;
};

TEST(PasswordRecord, FindsARecordWhoseKeyIsCvuserPwd) {
    const auto environment = utf8Environment();
    const std::vector<Case> cases = {
        {";CVUSER_PWD=s3cr3t", true},
        {";CVUSER_PWD=", true},
        {";FILESYSTEM=STANDARD;;CVUSER_PWD=x;", true},
        {"|CVUSER_NAME=op|CVUSER_PWD=x", true},
        {"XCVUSER_PWD=x", true},  // the first character is the separator, a letter too
        {"=CVUSER_PWD=x", true},  // "=" as the separator: keys and values alternate
        {"\xc3\xa9" "CVUSER_PWD=x", true},  // a separator of two bytes in UTF-8
        {"", false},
        {";", false},
        {"CVUSER_PWD=x", false},  // "C" is the separator: the key is "VUSER_PWD"
        {";CVUSER_PWDX=x", false},
        {"; CVUSER_PWD=x", false},
        {";cvuser_pwd=x", false},
        {";CVUSER_NAME=CVUSER_PWD", false},
        {";CVUSER_PWD", false},  // no "=": no record
        {"=A=CVUSER_PWD", false},  // a value, not a key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(holdsPasswordRecord(c.declaration), c.holdsPassword) << testing::PrintToString(c.declaration);
    }
}

TEST(PasswordRecord, AnUnreadableDeclarationCountsWhenItMentionsThePassword) {
    const auto environment = utf8Environment();
    EXPECT_TRUE(holdsPasswordRecord("\xff;CVUSER_PWD=x"));
    EXPECT_FALSE(holdsPasswordRecord("\xff;CVUSER_NAME=x"));
}

TEST(PasswordRecord, ItsPositionIsCountedAsTheCheckCountsRecords) {
    const auto environment = utf8Environment();
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {";CVUSER_PWD=x", 1},
        {";JUNK;;CVUSER_NAME=a;CVUSER_PWD=x;CVUSER_PWD=y", 3},  // records without "=" count, empty ones do not
        {"=A=1=CVUSER_PWD=x", 2},
        {";CVUSER_NAME=a", 0},
        {"\xff;CVUSER_PWD=x", 0},  // cannot be split
    };
    for (const auto& [declaration, position] : cases) {
        EXPECT_EQ(tool::passwordRecordPosition(declaration), position) << testing::PrintToString(declaration);
    }
}

}  // namespace
}  // namespace cvclientcfg::test
