// The password warning follows the library's split: a record whose key is
// exactly CVUSER_PWD, whatever the separator, or one whose key is that key
// typed wrongly, as the check finds it.
#include "input/PasswordRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestLocales.h"
#include "check/DeclarationRecords.h"
#include "text/LocaleText.h"

namespace cvclientcfg::test {
namespace {

// The declaration prepared as the tool prepares it: converted and split once.
tool::PasswordRecordPlace firstOf(const std::string& declaration) {
    std::wstring wide;
    if (tool::toWide(declaration, wide) != 0) {
        return {0, false, tool::mentionsPasswordKey(declaration)};
    }
    const tool::DeclarationRecords records = tool::declarationRecordsOf(wide);
    return tool::firstPasswordRecord(wide, records, records.count);
}

// C.UTF-8 is installed on every machine, so LOCPATH is not needed (glibc
// keeps what it allocates for a LOCPATH search, which LeakSanitizer reports).
std::unique_ptr<ScopedEnvironment> utf8Environment() {
    auto environment = std::make_unique<ScopedEnvironment>();
    environment->unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", "C.UTF-8");
    return environment;
}

struct Case {
    std::string declaration;
    std::size_t position;
    bool mistyped;
};

TEST(PasswordRecord, FindsTheFirstRecordThatHoldsAPassword) {
    const auto environment = utf8Environment();
    // (declaration, the first such record's position, typed wrongly)
    const std::vector<Case> cases = {
        {";CVUSER_PWD=s3cr3t", 1, false},
        {";CVUSER_PWD=", 1, false},
        {";FILESYSTEM=STANDARD;;CVUSER_PWD=x;", 2, false},
        {"|CVUSER_NAME=op|CVUSER_PWD=x", 2, false},
        {"XCVUSER_PWD=x", 1, false},  // the first character is the separator, a letter too
        {"=CVUSER_PWD=x", 1, false},  // "=" as the separator: keys and values alternate
        {"=A=1=CVUSER_PWD=x", 2, false},
        {"\xc3\xa9"
         "CVUSER_PWD=x",
         1, false},                                                    // a separator of two bytes in UTF-8
        {";JUNK;;CVUSER_NAME=a;CVUSER_PWD=x;CVUSER_PWD=y", 3, false},  // records without "=" count
        // Typed wrongly: the key goes on with anything but "=".
        {";CVUSER_PWD:s3cr3t=", 1, true},
        {";cvuser_pwd s3cr3t=x", 1, true},
        {"; \tCvUsEr_PwD :s3cr3t=", 1, true},
        {";\xc2\xa0"
         "CVUSER_PWD:s3cr3t=",
         1, true},  // after a no-break space
        {";CVUSER_PWD\xe3\x80\x80"
         "s3cr3t=",
         1, true},  // U+3000
        {";CVUSER_PWDs3cr3t=", 1, true},
        {";CVUSER_PWD", 1, true},  // no "=": the separator took its place
        {";CVUSER_NAME=op;CVUSER_PWD;s3cr3t=", 2, true},
        {";CVUSER_PWD:a=;CVUSER_PWD=b", 1, true},  // the first of either kind
        // Not the exact key: the value is the password, typed under a wrong key.
        {";cvuser_pwd=x", 1, true},
        {"; CVUSER_PWD =x", 1, true},
        {";\xe2\x80\x8b"
         "CVUSER_PWD=x",
         1, true},  // after U+200B
        {";CVU\xc5\xbf"
         "ER_PWD=x",
         1, true},  // U+017F folds to s
        {";CVUSER_PWD=a;CVUSER_PWD:b=", 1, false},
        // None.
        {"", 0, false},
        {";", 0, false},
        {"CVUSER_PWD=x", 0, false},  // "C" is the separator: the key is "VUSER_PWD"
        {";CVUSER_PW:x=", 0, false},
        {";CVUSER_NAME=CVUSER_PWD", 0, false},
        {";CVUSER_NAME=CVUSER_PWD:x", 0, false},
        {"=A=CVUSER_PWD", 0, false},  // a value, not a key
    };
    for (const Case& c : cases) {
        const tool::PasswordRecordPlace place = firstOf(c.declaration);
        EXPECT_EQ(place.position, c.position) << testing::PrintToString(c.declaration);
        EXPECT_EQ(place.mistyped, c.mistyped) << testing::PrintToString(c.declaration);
        EXPECT_EQ(place.found, c.position != 0) << testing::PrintToString(c.declaration);
    }
}

TEST(PasswordRecord, AnUnreadableDeclarationCountsWhenItMentionsThePasswordKey) {
    const auto environment = utf8Environment();
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\xff;CVUSER_PWD=x", true},   {"\xff;cvuser_pwd:x", true}, {"\xff;NOTE=x;cVuSeR_pWd", true},
        {"\xff;CVUSER_NAME=x", false}, {"\xff;CVUSER_PW=x", false},
    };
    for (const auto& [declaration, holds] : cases) {
        const tool::PasswordRecordPlace place = firstOf(declaration);
        EXPECT_EQ(place.found, holds) << testing::PrintToString(declaration);
        // It cannot be split into records: none is named.
        EXPECT_EQ(place.position, 0U) << testing::PrintToString(declaration);
    }
}

// The password given apart is appended after the argument's records: only
// those the argument gave are looked at.
TEST(PasswordRecord, LooksOnlyAtTheRecordsGiven) {
    const auto environment = utf8Environment();
    const std::wstring declaration = L";A=1;;FORCE_CONFIGURE=YES;CVUSER_PWD=x";
    const tool::DeclarationRecords records = tool::declarationRecordsOf(declaration);
    EXPECT_FALSE(tool::firstPasswordRecord(declaration, records, 2).found);
    EXPECT_EQ(tool::firstPasswordRecord(declaration, records, 3).position, 3U);
}

}  // namespace
}  // namespace cvclientcfg::test
