// Records given apart are joined with a separator that none of them holds, so
// that no record, and no password, is split by the library.
#include "DeclarationAssembly.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "DeclarationRecords.h"
#include "LocaleText.h"
#include "TestLocales.h"

namespace cvclientcfg::test {
namespace {

using tool::appendRecord;
using tool::AssembledDeclaration;
using tool::joinRecords;

// The tool takes its process locale from the environment at start, as the
// library takes its own; the test does the same for its time.
class Utf8Environment {
public:
    Utf8Environment() : previous_(std::setlocale(LC_CTYPE, nullptr)) {
        environment_.unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", "C.UTF-8");
        std::setlocale(LC_CTYPE, "");
    }
    ~Utf8Environment() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    Utf8Environment(const Utf8Environment&) = delete;
    Utf8Environment& operator=(const Utf8Environment&) = delete;

private:
    std::string previous_;
    ScopedEnvironment environment_;
};

std::unique_ptr<Utf8Environment> utf8Environment() { return std::make_unique<Utf8Environment>(); }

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
        {"K=a=b", "CVUSER_NAME=\xc3\xa9"},
    };
    for (const auto& records : cases) {
        const AssembledDeclaration joined = joinRecords(records);
        ASSERT_TRUE(joined.ok) << joined.error;
        EXPECT_EQ(readBack(joined.value), records) << joined.value;
    }
}

TEST(DeclarationAssembly, RefusesWhenEveryCandidateOccurs) {
    std::string everyCharacter;
    for (char character = 1; character < 127; ++character) {
        if (character != '=') {
            everyCharacter += character;
        }
    }
    const AssembledDeclaration joined = joinRecords({"CVUSER_PWD=" + everyCharacter});
    EXPECT_FALSE(joined.ok);
    EXPECT_EQ(joined.error.find(everyCharacter), std::string::npos);
}

TEST(DeclarationAssembly, AppendsWithTheOwnSeparatorOrRejoinsWhenARecordHoldsIt) {
    const auto environment = utf8Environment();
    struct Case {
        std::string declaration;
        std::string record;
        std::vector<std::string> expected;
        bool keepsItsText;
    };
    const std::vector<Case> cases = {
        {";A=1;B=2", "CVUSER_PWD=x", {"A=1", "B=2", "CVUSER_PWD=x"}, true},
        {";A=1;;", "CVUSER_PWD=x", {"A=1", "CVUSER_PWD=x"}, true},
        {";A=1;B=2", "CVUSER_PWD=x;y", {"A=1", "B=2", "CVUSER_PWD=x;y"}, false},
        {";A=1;JUNK", "CVUSER_PWD=;", {"A=1", "JUNK", "CVUSER_PWD=;"}, false},
        // With "=" as the separator keys and values take turns.
        {"=A=1=B=2", "CVUSER_PWD=x", {"A=1", "B=2", "CVUSER_PWD=x"}, false},
        {"\xc3\xa9" "A=1", "CVUSER_PWD=\xc3\xa9", {"A=1", "CVUSER_PWD=\xc3\xa9"}, false},
        {"", "CVUSER_PWD=x", {"CVUSER_PWD=x"}, false},
        {";", "CVUSER_PWD=x", {"CVUSER_PWD=x"}, true},
    };
    for (const Case& c : cases) {
        const AssembledDeclaration assembled = appendRecord(c.declaration, c.record);
        ASSERT_TRUE(assembled.ok) << assembled.error;
        EXPECT_EQ(readBack(assembled.value), c.expected) << c.declaration << " + " << c.record;
        EXPECT_EQ(assembled.value.rfind(c.declaration, 0) == 0 && !c.declaration.empty(), c.keepsItsText)
            << assembled.value;
    }
}

}  // namespace
}  // namespace cvclientcfg::test
