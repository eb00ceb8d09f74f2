// The JSON writer's strings, byte for byte: what JSON requires escaped is
// escaped (the quote, the backslash, the controls below U+0020, those with
// a short form so and the rest as \u00hh), nothing else is (DEL, U+0080 to
// U+009F, U+2028 and every other character pass as UTF-8), and what is no
// UTF-8 becomes U+FFFD once for each maximal part of a broken sequence.
#include "output/JsonText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cvclientcfg::test {
namespace {

struct EscapeCase {
    std::string given;
    std::string written;
};

const std::string replacement = "\xef\xbf\xbd";

TEST(JsonText, EscapesUtf8ByteForByte) {
    const std::vector<EscapeCase> cases = {
        {"", ""},
        {"plain text", "plain text"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"/", "/"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string(1, '\0'), "\\u0000"},
        {"\x01\x07\x0b\x0e\x1b\x1f", "\\u0001\\u0007\\u000b\\u000e\\u001b\\u001f"},
        {" ~\x7f", " ~\x7f"},
        {"\xc2\x80\xc2\x9f\xc3\xa9", "\xc2\x80\xc2\x9f\xc3\xa9"},
        {"\xe2\x80\xa8\xe2\x80\xae\xef\xbb\xbf", "\xe2\x80\xa8\xe2\x80\xae\xef\xbb\xbf"},
        {"\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        // A byte that begins nothing: each one replaced.
        {"\x80", replacement},
        {"a\xbf\xbf"
         "b",
         "a" + replacement + replacement + "b"},
        {"\xc0\xaf", replacement + replacement},
        {"\xc1\xbf", replacement + replacement},
        {"\xf5\x80\x80\x80", replacement + replacement + replacement + replacement},
        {"\xff\xfe", replacement + replacement},
        // Overlong, surrogate, above U+10FFFF: broken at the second byte,
        // which is read again.
        {"\xe0\x80\xaf", replacement + replacement + replacement},
        {"\xed\xa0\x80", replacement + replacement + replacement},
        {"\xf0\x80\x80\x80", replacement + replacement + replacement + replacement},
        {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},
        // Cut short: the part once, then what follows.
        {"\xe6\x97", replacement},
        {"\xe6\x97z", replacement + "z"},
        {"\xf0\x9f\x98\"", replacement + "\\\""},
        {"\xc3\xc3\xa9", replacement + "\xc3\xa9"},
        {"\xe6\x97\xa5\xe6", "\xe6\x97\xa5" + replacement},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(tool::escapedJson(c.given), c.written) << testing::PrintToString(c.given);
    }
}

std::string written(void (*write)(tool::JsonText& json)) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_NE(file, nullptr);
    {
        tool::JsonText json(file.get());
        write(json);
    }
    std::rewind(file.get());
    std::string text;
    for (int character = std::fgetc(file.get()); character != EOF; character = std::fgetc(file.get())) {
        text += static_cast<char>(character);
    }
    return text;
}

// A text of the declaration: the same escapes; a character that is no
// scalar value (a surrogate, beyond U+10FFFF) as U+FFFD.
TEST(JsonText, WritesWideTextByteForByte) {
    EXPECT_EQ(written([](tool::JsonText& json) { json.exact(L"K\x1b\u202e=\"\\\x7f\t\u00e9\U0001F600"); }),
              "\"K\\u001b\xe2\x80\xae=\\\"\\\\\x7f\\t\xc3\xa9\xf0\x9f\x98\x80\"");
    EXPECT_EQ(written([](tool::JsonText& json) {
                  json.exact(std::wstring{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'a'});
              }),
              "\"" + replacement + replacement + "a\"");
    EXPECT_EQ(written([](tool::JsonText& json) { json.string("caf\xe9 \"\x01"); }),
              "\"caf" + replacement + " \\\"\\u0001\"");
    EXPECT_EQ(written([](tool::JsonText& json) { json.stringOrNull(std::nullopt); }), "null");
}

}  // namespace
}  // namespace cvclientcfg::test
