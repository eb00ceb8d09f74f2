// The JSON report: laid out as JSON is, showing and hiding as the check
// says; and its form when memory ran out: the same members in the same
// order, and what the short form knows written exactly.
#include "output/JsonReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "check/DeclarationRecords.h"

namespace cvclientcfg::test {
namespace {

using Json = nlohmann::ordered_json;
using tool::Command;
using tool::Report;

std::string outOfMemoryJson(const Report& report) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_NE(file, nullptr);
    tool::writeOutOfMemoryJson(file.get(), report);
    std::rewind(file.get());
    std::string text;
    for (int character = std::fgetc(file.get()); character != EOF; character = std::fgetc(file.get())) {
        text += static_cast<char>(character);
    }
    return text;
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
    report.inputWarnings.push_back({0, L"", "byte_order_mark"});
    tool::Warning warning;
    warning.position = 1;
    warning.key = L"K\x1b\u202e";
    report.warnings.push_back(warning);
    tool::Explanation& explanation = report.explanation.emplace();
    explanation.declaration = L";K\x1b\u202e=v\u00e9;CVUSER_PWD=x;JUNK";
    explanation.effects.resize(2);
    explanation.effects[1].changes = {"sets the account's password"};
    const std::vector<tool::RecordSpan> records = tool::recordSpansOf(explanation.declaration);
    for (std::size_t index = 0; index < records.size(); ++index) {
        tool::ExplainedRecord entry;
        entry.position = index + 1;
        entry.record = records[index];
        explanation.records.push_back(entry);
    }
    explanation.records[0].valueShown = true;
    explanation.records[0].does = tool::Does::unknownKey;
    explanation.records[1].effect = 1;
    explanation.records[2].hidden = tool::Hidden::noEquals;
    explanation.records[2].does = tool::Does::passedOver;
    report.error = "check failed";
    return report;
}

std::vector<Report> reports() {
    std::vector<Report> made(5);
    made[4] = filledReport();
    made[1].command = Command::check;
    made[1].status = 0;
    made[1].explanation.emplace();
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
        const std::string text = tool::jsonOf(report);
        EXPECT_EQ(text, Json::parse(text).dump(2) + "\n");
    }
}

TEST_F(JsonReport, ShowsAndHidesAsTheExplanationSays) {
    const Json object = Json::parse(tool::jsonOf(filledReport()));
    EXPECT_EQ(object["messages"], Json({"WARN:CLIENTCFG:CVUSER_NAME_MISSING", "caf\xef\xbf\xbd \"quoted\" \\\t"}));
    EXPECT_EQ(object["warnings"][0], Json({{"position", 0}, {"key", ""}, {"shown", ""}, {"kind", "byte_order_mark"}}));
    EXPECT_EQ(
        object["warnings"][1],
        Json({{"position", 1}, {"key", "K\x1b\xe2\x80\xae"}, {"shown", "K\\x1b\\u202e"}, {"kind", "unknown_key"}}));
    EXPECT_EQ(object["explanation"],
              Json::parse(R"([{"position": 1, "key": "K\u001b\u202e", "shown": "K\\x1b\\u202e", "value": "v\u00e9",
                               "does": "nothing: no setting and no agent takes this key"},
                              {"position": 2, "key": "CVUSER_PWD", "shown": "CVUSER_PWD", "value": "***",
                               "does": "sets the account's password"},
                              {"position": 3, "key": null, "shown": null, "value": null,
                               "does": "nothing: passed over"}])"));
}

TEST_F(JsonReport, OutOfMemoryTheObjectHasTheReportsMembersInItsOrder) {
    for (const Report& report : reports()) {
        const Json full = Json::parse(tool::jsonOf(report));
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
        const Json full = Json::parse(tool::jsonOf(report));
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
