// The input maxima as the tool writes them, and the help and the man page
// giving the figures the code enforces.
#include "input/InputLimits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/HelpText.h"

#ifndef CVCLIENTCFG_MAN_PAGE
#error "CVCLIENTCFG_MAN_PAGE names the man page's source"
#endif

namespace cvclientcfg::test {
namespace {

using tool::exactSize;
using tool::maximumDeclarationBytes;
using tool::maximumPasswordBytes;
using tool::sizeInUnits;

struct SizeCase {
    std::size_t bytes;
    std::string inUnits;
    std::string exact;
};

TEST(InputLimits, SizesAreWrittenInTheLargestUnitThatDividesThem) {
    const std::vector<SizeCase> cases = {
        {0, "0 bytes", "0 bytes"},
        {1, "1 byte", "1 byte"},
        {1023, "1023 bytes", "1023 bytes"},
        {1024, "1 KiB", "1024 bytes (1 KiB)"},
        {1025, "1025 bytes", "1025 bytes"},
        {65536, "64 KiB", "65536 bytes (64 KiB)"},
        {(std::size_t{1} << 20) - 1024, "1023 KiB", "1047552 bytes (1023 KiB)"},
        {std::size_t{1} << 20, "1 MiB", "1048576 bytes (1 MiB)"},
        {(std::size_t{1} << 20) + 1024, "1025 KiB", "1049600 bytes (1025 KiB)"},
        {std::size_t{256} << 20, "256 MiB", "268435456 bytes (256 MiB)"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(sizeInUnits(c.bytes), c.inUnits) << c.bytes;
        EXPECT_EQ(exactSize(c.bytes), c.exact) << c.bytes;
    }
}

std::string manPage() {
    std::ifstream file(CVCLIENTCFG_MAN_PAGE);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(InputLimits, TheHelpAndTheManPageGiveTheMaximaTheToolEnforces) {
    const std::string help = tool::helpText();
    const std::string page = manPage();
    ASSERT_FALSE(page.empty()) << CVCLIENTCFG_MAN_PAGE;
    EXPECT_EQ(help.find("{maximum}"), std::string::npos);
    for (const std::size_t maximum : {maximumDeclarationBytes, maximumPasswordBytes}) {
        SCOPED_TRACE(maximum);
        EXPECT_NE(help.find("at most " + sizeInUnits(maximum)), std::string::npos) << help;
        EXPECT_NE(page.find(exactSize(maximum)), std::string::npos);
    }
}

}  // namespace
}  // namespace cvclientcfg::test
