// The number of warnings shown has one home: the JSON object, its schema and
// the man page give that figure, and the text output stops there.
#include "output/ShownWarnings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "WrittenReport.h"
#include "output/JsonReport.h"

namespace cvclientcfg::test {
namespace {

std::string contentOf(const char* path) {
    std::ifstream file(path);
    // A failure here does not stop the test; the text is then empty and the searches in it fail as
    // well.
    EXPECT_TRUE(file) << path;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(ShownWarnings, TheJsonTheSchemaAndTheManPageGiveTheToolsFigure) {
    const std::string limit = std::to_string(tool::shownWarningsLimit);
    // The comma and newline after the figure make the match exact: 20 would not pass for 200.
    EXPECT_NE(jsonOf(tool::Report()).find("\"shown_warnings_limit\": " + limit + ",\n"), std::string::npos);
    EXPECT_NE(outOfMemoryJson(tool::Report()).find("\"shown_warnings_limit\": " + limit + ",\n"), std::string::npos);
    const std::string schema = contentOf(CVCLIENTCFG_RESULT_SCHEMA);
    const std::size_t member = schema.find("\"shown_warnings_limit\": {");
    ASSERT_NE(member, std::string::npos);
    // Comparing the two positions requires the first "const" after the member to be the one with
    // this figure; a match further on, under another member, does not count.
    EXPECT_EQ(schema.find("\"const\": " + limit + "\n", member), schema.find("\"const\"", member));
    const std::string page = contentOf(CVCLIENTCFG_MAN_PAGE);
    // The page is searched as roff source, where \fB and \fR switch to bold and back.
    EXPECT_NE(page.find(".B shown_warnings_limit\n\\fB" + limit + "\\fR:"), std::string::npos);
    EXPECT_NE(page.find("The first " + limit + " warnings"), std::string::npos);
    EXPECT_NE(page.find("\"shown_warnings_limit\": " + limit + ","), std::string::npos);
}

TEST(ShownWarnings, TheLineAfterThemCountsTheRest) {
    // The argument is the number left over, not the total: with a limit of 20, 1000 warnings leave
    // 980. One alone takes the singular.
    EXPECT_EQ(tool::moreWarningsLine(1), "cvclientcfg: warning: ... and 1 more warning (--json lists them all)");
    EXPECT_EQ(tool::moreWarningsLine(980), "cvclientcfg: warning: ... and 980 more warnings (--json lists them all)");
}

}  // namespace
}  // namespace cvclientcfg::test
