// Records given apart are joined with a separator that none of them holds, so
// that no record, and no password, is split by the library.
#include "input/DeclarationAssembly.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "check/DeclarationRecords.h"
#include "cvclientcfg.h"
#include "text/LocaleText.h"

namespace cvclientcfg::test {
namespace {

using tool::appendRecords;
using tool::AssembledDeclaration;
using tool::declarationOfRecords;

// The tool takes its process locale from the environment at start, as the
// library takes its own; the test does the same for its time.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const char* locale) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
        environment_.unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", locale);
        std::setlocale(LC_CTYPE, "");
    }
    ~LocaleEnvironment() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    std::string previous_;
    ScopedEnvironment environment_;
};

std::unique_ptr<LocaleEnvironment> utf8Environment() { return std::make_unique<LocaleEnvironment>("C.UTF-8"); }

// The records the library reads from the assembled declaration.
std::vector<std::string> readBack(const std::string& declaration) {
    std::wstring wide;
    EXPECT_EQ(cvclientcfg::tool::toWide(declaration, wide), 0);
    std::vector<std::string> records;
    for (const auto& record : cvclientcfg::tool::recordsOf(wide)) {
        records.push_back(cvclientcfg::tool::toLocaleText(record.text()));
    }
    return records;
}

TEST(DeclarationAssembly, JoinsRecordsSoThatTheLibraryReadsEachWhole) {
    const auto environment = utf8Environment();
    const std::vector<std::vector<std::string>> cases = {
        {"A=1"},
        {"A=1;2", "B=x|y"},
        {"CVUSER_PWD=;|,:#!~^%&*+/?@$"},
        // Every separator of a shorter list, the control characters among them.
        {"CVUSER_PWD=;|,:#!~^%&*+/?@$\x1f\x1e\x1d\x1c", "CVUSER_NAME=op"},
        {"K=a=b", "CVUSER_NAME=\xc3\xa9"},
    };
    for (const auto& records : cases) {
        const AssembledDeclaration joined = declarationOfRecords(records);
        ASSERT_TRUE(joined.ok) << joined.error;
        EXPECT_EQ(readBack(joined.value), records) << joined.value;
    }
}

// In the C locale only ASCII can separate: with all of it taken, nothing is
// left. The message names no record.
TEST(DeclarationAssembly, RefusesWhenEveryCharacterOccurs) {
    const LocaleEnvironment environment("C");
    std::string everyCharacter;
    for (char character = 1; character > 0; ++character) {
        if (character != '=') {
            everyCharacter += character;
        }
    }
    const AssembledDeclaration joined = declarationOfRecords({"CVUSER_PWD=" + everyCharacter});
    EXPECT_FALSE(joined.ok);
    EXPECT_NE(joined.error, "");
    EXPECT_EQ(joined.error.find(everyCharacter), std::string::npos);
}

// Where the encoding has more characters, one of them separates.
TEST(DeclarationAssembly, GoesBeyondAsciiWhereTheEncodingCan) {
    const auto environment = utf8Environment();
    std::string everyCharacter;
    for (char character = 1; character > 0; ++character) {
        everyCharacter += character;
    }
    const AssembledDeclaration joined = declarationOfRecords({"CVUSER_PWD=" + everyCharacter});
    ASSERT_TRUE(joined.ok) << joined.error;
    EXPECT_EQ(readBack(joined.value), std::vector<std::string>{"CVUSER_PWD=" + everyCharacter});
}

// A record that is no text in the locale is left for the library to refuse
// (and explain) as it refuses any declaration given whole.
TEST(DeclarationAssembly, LeavesRecordsThatAreNoTextToTheLibrary) {
    const auto environment = utf8Environment();
    const AssembledDeclaration joined = declarationOfRecords({"A=1", "B=\xff"});
    ASSERT_TRUE(joined.ok) << joined.error;
    char* message = nullptr;
    EXPECT_EQ(configureClient(joined.value.c_str(), &message), static_cast<unsigned long>(EILSEQ));
    releaseBuffer(&message);
}

TEST(DeclarationAssembly, AppendsWithTheOwnSeparatorOrRejoinsWhenARecordHoldsIt) {
    const auto environment = utf8Environment();
    const std::string force = tool::forceRecord();
    struct Case {
        std::string declaration;
        std::vector<std::string> records;
        std::vector<std::string> expected;
        bool keepsItsText;
    };
    const std::vector<Case> cases = {
        {";A=1;B=2", {"CVUSER_PWD=x"}, {"A=1", "B=2", "CVUSER_PWD=x"}, true},
        {";A=1;;", {"CVUSER_PWD=x"}, {"A=1", "CVUSER_PWD=x"}, true},
        {";A=1;B=2", {"CVUSER_PWD=x;y"}, {"A=1", "B=2", "CVUSER_PWD=x;y"}, false},
        {";A=1;JUNK", {"CVUSER_PWD=;"}, {"A=1", "JUNK", "CVUSER_PWD=;"}, false},
        // With "=" as the separator keys and values take turns.
        {"=A=1=B=2", {"CVUSER_PWD=x"}, {"A=1", "B=2", "CVUSER_PWD=x"}, false},
        {"\xc3\xa9"
         "A=1",
         {"CVUSER_PWD=\xc3\xa9"},
         {"A=1", "CVUSER_PWD=\xc3\xa9"},
         false},
        {"", {"CVUSER_PWD=x"}, {"CVUSER_PWD=x"}, false},
        {";", {"CVUSER_PWD=x"}, {"CVUSER_PWD=x"}, true},
        // The force record and the password, in that order; either one
        // holding the separator rejoins all.
        {";A=1", {force, "CVUSER_PWD=x"}, {"A=1", force, "CVUSER_PWD=x"}, true},
        {"_A=1_B=2", {force, "CVUSER_PWD=x"}, {"A=1", "B=2", force, "CVUSER_PWD=x"}, false},
        {"YA=1", {force}, {"A=1", force}, false},
        {";A=1", {force, "CVUSER_PWD=;"}, {"A=1", force, "CVUSER_PWD=;"}, false},
        {"", {force, "CVUSER_PWD=x"}, {force, "CVUSER_PWD=x"}, false},
        {";A=1", {}, {"A=1"}, true},
    };
    for (const Case& c : cases) {
        tool::DeclarationTexts given;
        given.text = c.declaration;
        given.conversionStatus = cvclientcfg::tool::toWide(given.text, given.wide);
        const tool::Result<tool::DeclarationTexts> assembled = appendRecords(given, c.records);
        ASSERT_TRUE(assembled.ok) << assembled.error;
        const std::string& text = assembled.value.text;
        EXPECT_EQ(readBack(text), c.expected) << c.declaration << " + " << testing::PrintToString(c.records);
        EXPECT_EQ(text.rfind(c.declaration, 0) == 0 && !c.declaration.empty(), c.keepsItsText) << text;
        // The wide text, extended rather than converted again, is the text's.
        std::wstring wide;
        EXPECT_EQ(cvclientcfg::tool::toWide(text, wide), 0);
        EXPECT_EQ(assembled.value.conversionStatus, 0);
        EXPECT_TRUE(assembled.value.wide == wide) << text;
    }
}

}  // namespace
}  // namespace cvclientcfg::test
