// The JSON report: laid out as JSON is, showing and hiding as the check
// says; and its form when memory ran out: the same members in the same
// order, and what the short form knows written exactly.
#include "output/JsonReport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "WrittenReport.h"
#include "check/DeclarationCheck.h"
#include "output/JsonText.h"

namespace cvclientcfg::test {
namespace {

using tool::Command;
using tool::Report;

// The object's members, each on a line of its own at the first level.
std::vector<std::string> membersOf(const std::string& object) {
    // Entries inside lists sit four or six spaces deep, so a newline, exactly two spaces and a
    // quote match first-level members alone. Line breaks within strings are written escaped and
    // cannot start a false match.
    std::vector<std::string> members;
    for (std::size_t line = object.find("\n  \""); line != std::string::npos; line = object.find("\n  \"", line + 1)) {
        // Four characters are passed over: the newline, two spaces and the opening quote. The name
        // then runs to the next quote.
        const std::size_t name = line + 4;
        members.push_back(object.substr(name, object.find('"', name) - name));
    }
    return members;
}

// The line of a member at the first level, without its comma.
std::string memberLine(const std::string& object, const std::string& name) {
    // The quote, colon and space after the name keep "status" from matching "status_name".
    const std::size_t start = object.find("\n  \"" + name + "\": ");
    if (start == std::string::npos) {
        return "";
    }
    // Only the member's first line is taken: a filled list gives just its opening bracket, while
    // an empty list or a plain value comes whole.
    std::string line = object.substr(start + 1, object.find('\n', start + 1) - start - 1);
    if (!line.empty() && line.back() == ',') {
        line.pop_back();
    }
    return line;
}

// A report with every list filled: warnings of both kinds, an explanation
// that shows and hides, text that is no UTF-8.
Report filledReport() {
    Report report;
    report.command = Command::check;
    report.encoding = "UTF-8";
    report.status = 2;
    // The lone byte 0xE9 starts a UTF-8 sequence that the following space breaks. The two newlines
    // end two messages and leave no empty third one.
    report.libraryText = "WARN:CLIENTCFG:CVUSER_NAME_MISSING\ncaf\xe9 \"quoted\" \\\t\n";
    tool::Warning byteOrderMark;
    byteOrderMark.kind = tool::WarningKind::byteOrderMark;
    report.inputWarnings.push_back(byteOrderMark);
    // The leading ";" is the separator, which gives four records: an unknown key, a key whose
    // value has no effect, the exact password, and a record without "=". Three of them warn; the
    // password record appears in the explanation alone.
    report.declaration.emplace(
        tool::checkDeclaration(L";K\x1b\u202e=v;FORCE_CONFIGURE=\"\u00e9\\\x7f;CVUSER_PWD=x;JUNK"));
    report.error = "check failed";
    return report;
}

// Report 0 stays as constructed, with nothing known. The others each fill different members, so
// the short form is compared with the full one over absent, partial and complete reports.
std::vector<Report> reports() {
    std::vector<Report> made(5);
    made[4] = filledReport();
    made[1].command = Command::check;
    made[1].status = 0;
    // The declaration is present though its text is empty, unlike reports 0, 2 and 3, which have
    // none.
    made[1].declaration.emplace(tool::checkDeclaration(L""));
    made[2].encoding = "ISO-8859-1";
    made[2].command = Command::uids;
    // The largest 64-bit unsigned value, 20 digits long: the short form must write it as exactly
    // as the full one does.
    made[2].status = 18446744073709551615UL;
    made[2].libraryText = "FSSTANDARD\n";
    made[3].command = Command::configure;
    made[3].error = "cannot read 'x'";
    return made;
}

// The tool takes its locale from the environment, as the library does.
class Utf8Environment : public ::testing::Test {
protected:
    // The environment has to be set before setlocale, which reads it when given an empty name.
    // LC_ALL overrides the other variables.
    void SetUp() override {
        environment_.unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", "C.UTF-8");
        std::setlocale(LC_CTYPE, "");
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

private:
    ScopedEnvironment environment_;
};

using JsonReport = Utf8Environment;

TEST_F(JsonReport, IsWrittenByteForByte) {
    // Laid out two spaces a level; strings escaped as JSON requires and no
    // more (the controls, the quote, the backslash; DEL and U+202E as they
    // are); a byte of the library's text that is no UTF-8 as U+FFFD.
    EXPECT_EQ(jsonOf(filledReport()), R"({
  "command": "check",
  "encoding": "UTF-8",
  "status": 2,
  "status_name": "account_incomplete",
  "messages": [
    "WARN:CLIENTCFG:CVUSER_NAME_MISSING",
    "caf)"
                                      "\xef\xbf\xbd"
                                      R"( \"quoted\" \\\t"
  ],
  "uids": [],
  "warnings": [
    {
      "position": 0,
      "key": "",
      "shown": "",
      "kind": "byte_order_mark"
    },
    {
      "position": 1,
      "key": "K\u001b)"
                                      "\xe2\x80\xae"
                                      R"(",
      "shown": "K\\x1b\\u202e",
      "kind": "unknown_key"
    },
    {
      "position": 2,
      "key": "FORCE_CONFIGURE",
      "shown": "FORCE_CONFIGURE",
      "kind": "no_effect"
    },
    {
      "position": 4,
      "key": "",
      "shown": "",
      "kind": "no_equals"
    }
  ],
  "shown_warnings_limit": 20,
  "explanation": [
    {
      "position": 1,
      "key": "K\u001b)"
                                      "\xe2\x80\xae"
                                      R"(",
      "shown": "K\\x1b\\u202e",
      "value": "***",
      "does": "nothing: no setting and no agent takes this key",
      "password": null
    },
    {
      "position": 2,
      "key": "FORCE_CONFIGURE",
      "shown": "FORCE_CONFIGURE",
      "value": "\")"
                                      "\xc3\xa9"
                                      R"(\\\\\\x7f",
      "does": "nothing: this value has no effect",
      "password": null
    },
    {
      "position": 3,
      "key": "CVUSER_PWD",
      "shown": "CVUSER_PWD",
      "value": "***",
      "does": "sets the account's password",
      "password": "exact"
    },
    {
      "position": 4,
      "key": null,
      "shown": null,
      "value": null,
      "does": "nothing: passed over",
      "password": null
    }
  ],
  "error": "check failed"
}
)");
    // What is absent is written as null and the lists as empty, so no member is ever left out. The
    // limit is a constant and stands even here.
    EXPECT_EQ(jsonOf(Report()), R"({
  "command": null,
  "encoding": null,
  "status": null,
  "status_name": null,
  "messages": [],
  "uids": [],
  "warnings": [],
  "shown_warnings_limit": 20,
  "explanation": null,
  "error": null
}
)");
}

TEST_F(JsonReport, ADeclarationWithoutRecordsWarnsOnceAndExplainsNothing) {
    Report report;
    // Separators alone make no record, so the one warning carries position 0.
    report.declaration.emplace(tool::checkDeclaration(L";;"));
    const std::string object = jsonOf(report);
    EXPECT_NE(object.find(R"(
  "warnings": [
    {
      "position": 0,
      "key": "",
      "shown": "",
      "kind": "empty_declaration"
    }
  ],
)"),
              std::string::npos)
        << object;
    // An empty list, not null: null is what a report without a declaration gives.
    EXPECT_EQ(memberLine(object, "explanation"), R"(  "explanation": [])");
}

// Many buffers' worth: records cut at every place of the buffer, and a
// message line longer than the buffer.
Report longReport() {
    Report report;
    report.command = Command::check;
    report.status = 0;
    // Ten characters more than the buffer holds, so this one string cannot be written without
    // emptying the buffer midway.
    report.libraryText = std::string(tool::JsonText::bufferSize + 10, 'm') + "\n";
    std::wstring declaration = L";";
    for (std::size_t record = 0; record < 3000; ++record) {
        // Keys run from K0 to K2999, each with a character of two bytes in UTF-8 and a control
        // that needs escaping. Values run from 0 to 49 characters.
        declaration += L"K" + std::to_wstring(record) + L"\u00e9\x1b=" + std::wstring(record % 50, L'v') + L";";
    }
    report.declaration.emplace(tool::checkDeclaration(declaration));
    return report;
}

// Matches do not overlap, as the search goes on after each one. The part must not be empty, or the
// search would never advance.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST_F(JsonReport, ALongReportIsWrittenWholeThroughItsBuffer) {
    const std::string text = jsonOf(longReport());
    // Checked first and fatally: a text that fitted in a few buffers would prove little about the
    // joins between them.
    ASSERT_GT(text.size(), 8 * tool::JsonText::bufferSize);
    EXPECT_NE(
        text.find("\n  \"messages\": [\n    \"" + std::string(tool::JsonText::bufferSize + 10, 'm') + "\"\n  ],\n"),
        std::string::npos);
    // Every entry whole: 3000 warnings and 3000 explanations, each closed.
    EXPECT_EQ(countOf(text, "\n      \"kind\": \"unknown_key\"\n    }"), 3000U);
    EXPECT_EQ(countOf(text, "\n      \"password\": null\n    }"), 3000U);
    // The escape character is shown as \x1b, and JSON doubles that backslash. Record 2999 has
    // position 3000, since positions start at 1.
    EXPECT_NE(text.find("\n      \"shown\": \"K2999\xc3\xa9\\\\x1b\",\n"), std::string::npos);
    EXPECT_NE(text.find("\n      \"position\": 3000,\n"), std::string::npos);
    const std::string end = "\n    }\n  ],\n  \"error\": null\n}\n";
    // The end of the text is still in the buffer when the last member is written, so this fails if
    // the final part is not passed on to the file.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST_F(JsonReport, OutOfMemoryTheObjectHasTheReportsMembersInItsOrder) {
    for (const Report& report : reports()) {
        const std::string full = jsonOf(report);
        const std::string brief = outOfMemoryJson(report);
        // The vectors compare in order, so a member moved, missing or added in either form fails.
        EXPECT_EQ(membersOf(brief), membersOf(full));
        std::vector<std::string> listed;
        for (const tool::ReportMember member : tool::reportMembers) {
            listed.emplace_back(tool::memberName(member));
        }
        // Both forms are tied to the table of members as well, so they cannot drift from it
        // together.
        EXPECT_EQ(membersOf(full), listed);
    }
}

TEST_F(JsonReport, OutOfMemoryTheObjectKeepsWhatIsKnownAndEmptiesTheRest) {
    for (const Report& report : reports()) {
        const std::string full = jsonOf(report);
        const std::string brief = outOfMemoryJson(report);
        // These members fit on one line in the full form too, so whole lines can be compared,
        // values included.
        for (const char* kept : {"command", "encoding", "status", "status_name", "shown_warnings_limit"}) {
            EXPECT_EQ(memberLine(brief, kept), memberLine(full, kept)) << kept;
        }
        for (const std::string list : {"messages", "uids", "warnings"}) {
            EXPECT_EQ(memberLine(brief, list), "  \"" + list + "\": []");
        }
        // Null even for report 4, whose full form explains four records.
        EXPECT_EQ(memberLine(brief, "explanation"), "  \"explanation\": null");
        // This replaces the report's own error: "check failed" in report 4 does not survive.
        EXPECT_EQ(memberLine(brief, "error"), "  \"error\": \"out of memory\"");
        EXPECT_EQ(brief.substr(0, 2), "{\n");
        EXPECT_EQ(brief.substr(brief.size() - 3), "\n}\n");
    }
}

TEST_F(JsonReport, OutOfMemoryTheEncodingIsWrittenAsJsonText) {
    Report report;
    report.encoding = "a\"b\\c\x01\xff/";
    EXPECT_EQ(memberLine(outOfMemoryJson(report), "encoding"), R"(  "encoding": "a\"b\\c\u0001\ufffd/")");
}

}  // namespace
}  // namespace cvclientcfg::test
