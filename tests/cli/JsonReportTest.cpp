// The JSON report and its form when memory ran out: the same members in
// the same order, and what the short form knows written exactly.
#include "JsonReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

std::vector<Report> reports() {
    std::vector<Report> made(4);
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

TEST(JsonReport, OutOfMemoryTheObjectHasTheReportsMembersInItsOrder) {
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

TEST(JsonReport, OutOfMemoryTheObjectKeepsWhatIsKnownAndEmptiesTheRest) {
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

TEST(JsonReport, OutOfMemoryTheEncodingIsWrittenAsJsonText) {
    Report report;
    report.encoding = "a\"b\\c\x01\xff/";
    EXPECT_EQ(Json::parse(outOfMemoryJson(report))["encoding"], "a\"b\\c\u0001\ufffd/");
}

}  // namespace
}  // namespace cvclientcfg::test
