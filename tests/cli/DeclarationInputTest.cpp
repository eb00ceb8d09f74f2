// Reading a declaration from a stream or file: the one final line end that is
// removed, and the failures that must stop the run.
#include "input/DeclarationInput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cvclientcfg::test {
namespace {

using tool::DeclarationText;
using tool::readDeclaration;
using tool::readDeclarationFile;
using tool::stripFinalLineEnd;

struct StripCase {
    std::string input;
    std::string expected;
};

const std::vector<StripCase> stripCases = {
    {"", ""},
    {"\n", ""},
    {"\r\n", ""},
    {";A=1", ";A=1"},
    {";A=1\n", ";A=1"},
    {";A=1\r\n", ";A=1"},
    {";A=1\n\n", ";A=1\n"},
    {";A=1\r\n\r\n", ";A=1\r\n"},
    {";A=1\r", ";A=1\r"},
    {";A=1\n\r", ";A=1\n\r"},
    {" ;A=1 \n", " ;A=1 "},
    {"\n;A=1", "\n;A=1"},
};

TEST(StripFinalLineEnd, RemovesExactlyOneFinalLineEnd) {
    for (const StripCase& c : stripCases) {
        std::string text = c.input;
        stripFinalLineEnd(text);
        EXPECT_EQ(text, c.expected) << testing::PrintToString(c.input);
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, FileCloser> streamHolding(const std::string& content) {
    std::unique_ptr<std::FILE, FileCloser> stream(std::tmpfile());
    std::fwrite(content.data(), 1, content.size(), stream.get());
    std::rewind(stream.get());
    return stream;
}

TEST(ReadDeclaration, ReadsTheWholeStreamAndStripsTheFinalLineEnd) {
    std::vector<StripCase> cases = stripCases;
    // Longer than one read, so that the pieces are joined in order.
    const std::string longValue(10000, 'x');
    cases.push_back({";A=" + longValue + ";B=2\r\n", ";A=" + longValue + ";B=2"});
    for (const StripCase& c : cases) {
        const auto stream = streamHolding(c.input);
        const DeclarationText result = readDeclaration(stream.get(), "test input");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value.text, c.expected);
    }
}

TEST(ReadDeclaration, ReadsAFileIntoRoomMadeOnceForItsSize) {
    // Many reads long, and a size that doubling storage would overshoot.
    const std::string content = ";A=" + std::string(1000000, 'x') + "\n";
    const auto stream = streamHolding(content);
    const DeclarationText result = readDeclaration(stream.get(), "test input");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value.text.size(), content.size() - 1);
    EXPECT_LE(result.value.text.capacity(), content.size() + 2);
}

TEST(ReadDeclaration, RefusesANulByteAndDoesNotShowTheContent) {
    const auto stream = streamHolding(std::string(";CVUSER_PWD=s3cr3t\0;B=2\n", 25));
    const DeclarationText result = readDeclaration(stream.get(), "test input");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("test input"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("NUL"), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find("s3cr3t"), std::string::npos) << result.error;
}

TEST(ReadDeclarationFile, NamesTheFileAndTheReasonWhenItCannotBeRead) {
    struct Case {
        std::string path;
        int error;
    };
    const std::vector<Case> cases = {
        {"/nonexistent-folder/declaration.txt", ENOENT},
        {"/", EISDIR},
    };
    for (const Case& c : cases) {
        const DeclarationText result = readDeclarationFile(c.path);
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_NE(result.error.find("'" + c.path + "'"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(std::strerror(c.error)), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
    }
}

TEST(ReadDeclarationFile, NeverNamesAPathThatHoldsAPasswordRecord) {
    const DeclarationText result = readDeclarationFile(";CVUSER_PWD=s3cr3t");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.find("s3cr3t"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("--file"), std::string::npos) << result.error;
    const DeclarationText password = cvclientcfg::tool::readPasswordFile("s3cr3t");
    EXPECT_FALSE(password.ok);
    EXPECT_EQ(password.error.find("s3cr3t"), std::string::npos) << password.error;
}

TEST(SplitRecordLines, OneRecordALineWithItsLineEndAndNoEmptyLines) {
    struct Case {
        std::string text;
        std::vector<std::string> records;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"\n\r\n\n", {}},
        {"A=x\ry\n", {"A=x\ry"}},  // a "\r" ends a line only before its "\n"
        {"A=1", {"A=1"}},
        {"A=1\nB=2\n", {"A=1", "B=2"}},
        {"A=1\r\n\r\nB= 2 \r\n", {"A=1", "B= 2 "}},
        {" \n", {" "}},
        {"A=1\r", {"A=1\r"}},
        {"\r\nA\r\r\nB", {"A\r", "B"}},
    };
    for (const Case& c : cases) {
        const auto split = cvclientcfg::tool::splitRecordLines(c.text);
        EXPECT_TRUE(split.ok);
        const std::vector<const char*> records = split.value.records();
        EXPECT_EQ(std::vector<std::string>(records.begin(), records.end()), c.records)
            << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace cvclientcfg::test
