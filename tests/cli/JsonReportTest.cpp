// The JSON report: laid out as JSON is, showing and hiding as the check
// says; and its form when memory ran out: the same members in the same
// order, and what the short form knows written exactly.
#include "output/JsonReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "check/DeclarationCheck.h"
#include "output/JsonText.h"

namespace cvclientcfg::test {
namespace {

using Json = nlohmann::ordered_json;
using tool::Command;
using tool::Report;

// What a writer wrote to a stream of its own.
template <typename Write>
std::string writtenBy(Write write) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_NE(file, nullptr);
    write(file.get());
    std::rewind(file.get());
    std::string text;
    for (int character = std::fgetc(file.get()); character != EOF; character = std::fgetc(file.get())) {
        text += static_cast<char>(character);
    }
    return text;
}

std::string outOfMemoryJson(const Report& report) {
    return writtenBy([&report](std::FILE* file) { tool::writeOutOfMemoryJson(file, report); });
}

std::string jsonOf(const Report& report) {
    return writtenBy([&report](std::FILE* file) { tool::writeJson(file, report); });
}

std::vector<std::string> membersOf(const Json& object) {
    std::vector<std::string> members;
    for (const auto& member : object.items()) {
        members.push_back(member.key());
    }
    return members;
}

// A report with every list filled: warnings of both kinds, an explanation
// that shows and hides, text that is no UTF-8.
Report filledReport() {
    Report report;
    report.command = Command::check;
    report.encoding = "UTF-8";
    report.status = 2;
    report.libraryText = "WARN:CLIENTCFG:CVUSER_NAME_MISSING\ncaf\xe9 \"quoted\" \\\t\n";
    tool::Warning byteOrderMark;
    byteOrderMark.kind = tool::WarningKind::byteOrderMark;
    report.inputWarnings.push_back(byteOrderMark);
    report.declaration.emplace(
        tool::checkDeclaration(L";K\x1b\u202e=v;FORCE_CONFIGURE=\"\u00e9\\\x7f;CVUSER_PWD=x;JUNK"));
    report.error = "check failed";
    return report;
}

std::vector<Report> reports() {
    std::vector<Report> made(5);
    made[4] = filledReport();
    made[1].command = Command::check;
    made[1].status = 0;
    made[1].declaration.emplace(tool::checkDeclaration(L""));
    made[2].encoding = "ISO-8859-1";
    made[2].command = Command::uids;
    made[2].status = 18446744073709551615UL;
    made[2].libraryText = "FSSTANDARD\n";
    made[3].command = Command::configure;
    made[3].error = "cannot read 'x'";
    return made;
}

// The tool takes its locale from the environment, as the library does.
class Utf8Environment : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", "C.UTF-8");
        std::setlocale(LC_CTYPE, "");
    }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

private:
    ScopedEnvironment environment_;
};

using JsonReport = Utf8Environment;

TEST_F(JsonReport, IsLaidOutAsAnIndentedDumpOfItself) {
    for (const Report& report : {filledReport(), Report()}) {
        const std::string text = jsonOf(report);
        EXPECT_EQ(text, Json::parse(text).dump(2) + "\n");
    }
}

TEST_F(JsonReport, ShowsAndHidesAsTheExplanationSays) {
    const Json object = Json::parse(jsonOf(filledReport()));
    EXPECT_EQ(object["messages"], Json({"WARN:CLIENTCFG:CVUSER_NAME_MISSING", "caf\xef\xbf\xbd \"quoted\" \\\t"}));
    EXPECT_EQ(object["warnings"], Json::parse(R"([{"position": 0, "key": "", "shown": "", "kind": "byte_order_mark"},
                              {"position": 1, "key": "K\u001b\u202e", "shown": "K\\x1b\\u202e", "kind": "unknown_key"},
                              {"position": 2, "key": "FORCE_CONFIGURE", "shown": "FORCE_CONFIGURE",
                               "kind": "no_effect"},
                              {"position": 4, "key": "", "shown": "", "kind": "no_equals"}])"));
    EXPECT_EQ(object["explanation"],
              Json::parse(R"([{"position": 1, "key": "K\u001b\u202e", "shown": "K\\x1b\\u202e", "value": "***",
                               "does": "nothing: no setting and no agent takes this key", "password": null},
                              {"position": 2, "key": "FORCE_CONFIGURE", "shown": "FORCE_CONFIGURE",
                               "value": "\"\u00e9\\\\\\x7f", "does": "nothing: this value has no effect",
                               "password": null},
                              {"position": 3, "key": "CVUSER_PWD", "shown": "CVUSER_PWD", "value": "***",
                               "does": "sets the account's password", "password": "exact"},
                              {"position": 4, "key": null, "shown": null, "value": null,
                               "does": "nothing: passed over", "password": null}])"));
}

TEST_F(JsonReport, ADeclarationWithoutRecordsWarnsOnceAndExplainsNothing) {
    Report report;
    report.declaration.emplace(tool::checkDeclaration(L";;"));
    const Json object = Json::parse(jsonOf(report));
    EXPECT_EQ(object["warnings"],
              Json::parse(R"([{"position": 0, "key": "", "shown": "", "kind": "empty_declaration"}])"));
    EXPECT_EQ(object["explanation"], Json::array());
}

// Many buffers' worth: records cut at every place of the buffer, and a
// message line longer than the buffer.
Report longReport() {
    Report report;
    report.command = Command::check;
    report.status = 0;
    report.libraryText = std::string(tool::JsonText::bufferSize + 10, 'm') + "\n";
    std::wstring declaration = L";";
    for (std::size_t record = 0; record < 3000; ++record) {
        declaration += L"K" + std::to_wstring(record) + L"\u00e9\x1b=" + std::wstring(record % 50, L'v') + L";";
    }
    report.declaration.emplace(tool::checkDeclaration(declaration));
    return report;
}

TEST_F(JsonReport, ALongReportIsWrittenWholeThroughItsBuffer) {
    const std::string text = jsonOf(longReport());
    ASSERT_GT(text.size(), 8 * tool::JsonText::bufferSize);
    EXPECT_EQ(text, Json::parse(text).dump(2) + "\n");
    const Json object = Json::parse(text);
    EXPECT_EQ(object["messages"], Json({std::string(tool::JsonText::bufferSize + 10, 'm')}));
    ASSERT_EQ(object["warnings"].size(), 3000U);
    ASSERT_EQ(object["explanation"].size(), 3000U);
    EXPECT_EQ(object["warnings"][2999]["shown"], "K2999\u00e9\\x1b");
    EXPECT_EQ(object["explanation"][2999]["position"], 3000);
}

TEST_F(JsonReport, OutOfMemoryTheObjectHasTheReportsMembersInItsOrder) {
    for (const Report& report : reports()) {
        const Json full = Json::parse(jsonOf(report));
        const Json brief = Json::parse(outOfMemoryJson(report));
        EXPECT_EQ(membersOf(brief), membersOf(full));
        std::vector<std::string> listed;
        for (const tool::ReportMember member : tool::reportMembers) {
            listed.emplace_back(tool::memberName(member));
        }
        EXPECT_EQ(membersOf(full), listed);
    }
}

TEST_F(JsonReport, OutOfMemoryTheObjectKeepsWhatIsKnownAndEmptiesTheRest) {
    for (const Report& report : reports()) {
        const Json full = Json::parse(jsonOf(report));
        const Json brief = Json::parse(outOfMemoryJson(report));
        for (const char* kept : {"command", "encoding", "status", "status_name"}) {
            EXPECT_EQ(brief[kept], full[kept]) << kept;
        }
        for (const char* list : {"messages", "uids", "warnings"}) {
            EXPECT_EQ(brief[list], Json::array()) << list;
        }
        EXPECT_EQ(brief["explanation"], nullptr);
        EXPECT_EQ(brief["error"], "out of memory");
    }
}

TEST_F(JsonReport, OutOfMemoryTheEncodingIsWrittenAsJsonText) {
    Report report;
    report.encoding = "a\"b\\c\x01\xff/";
    EXPECT_EQ(Json::parse(outOfMemoryJson(report))["encoding"], "a\"b\\c\u0001\ufffd/");
}

}  // namespace
}  // namespace cvclientcfg::test
