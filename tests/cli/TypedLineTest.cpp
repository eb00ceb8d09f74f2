// A line typed at the password prompt, edited with the terminal's own
// characters as canonical mode would, up to the maximum and no further.
#include "input/TypedLine.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cvclientcfg::test {
namespace {

using tool::EditingKeys;
using tool::TypedLine;
using Fault = TypedLine::Fault;

// stty sane: erase ^?, werase ^W, kill ^U, lnext ^V, eof ^D, eol and eol2
// disabled, iutf8.
EditingKeys saneKeys() {
    EditingKeys keys;
    keys.erase = '\x7f';
    keys.wordErase = '\x17';
    keys.kill = '\x15';
    keys.literalNext = '\x16';
    keys.endOfFile = '\x04';
    keys.utf8 = true;
    return keys;
}

struct TypedCase {
    std::string typed;
    std::string text;
    Fault fault;
    // Bytes taken before the line ended (all of them when it did not).
    std::size_t taken;
};

constexpr std::size_t maximum = 8;

std::size_t typeInto(TypedLine& line, const std::string& typed) {
    std::size_t taken = 0;
    while (taken < typed.size() && line.take(typed[taken])) {
        ++taken;
    }
    return taken == typed.size() ? taken : taken + 1;
}

TEST(TypedLine, EditsAsTheTerminalWouldAndEndsAtTheLineEnd) {
    const std::vector<TypedCase> cases = {
        {"secret\n", "secret", Fault::none, 7},
        {"\n", "", Fault::none, 1},
        {"\x04", "", Fault::none, 1},
        {"ab\x04" "cd\n", "ab", Fault::none, 3},
        {"ab\ncd\n", "ab", Fault::none, 3},
        // CR LF, from a terminal that passes CR on: the CR is the line end's.
        {"secret\r\n", "secret", Fault::none, 8},
        {"se\rcret\n", "se\rcret", Fault::none, 8},
        {"secret\r\r\n", "secret\r", Fault::none, 9},
        {"ab\r\x7f\n", "ab", Fault::none, 5},
        {"abX\x7f\n", "ab", Fault::none, 5},
        {"\x7f\x7f" "a\n", "a", Fault::none, 4},
        {"a\xc3\xa9\x7f\n", "a", Fault::none, 5},
        {"junk\x15pw\n", "pw", Fault::none, 8},
        {"one two\x17\n", "one ", Fault::none, 9},
        {"a b  \x17\n", "a ", Fault::none, 7},
        {"a_1-b\x17\n", "a_1-", Fault::none, 7},
        {"a\x16\x7f\n", "a\x7f", Fault::none, 4},
        {"\x16\x15\x16\x04\x16\n\n", "\x15\x04\n", Fault::none, 7},
        {"\x16\r\n", "\r", Fault::none, 3},
        // The maximum counts what the line holds, not its line end.
        {"abcdefgh\n", "abcdefgh", Fault::none, 9},
        {"abcdefgh\r\n", "abcdefgh", Fault::none, 10},
        {"abcdefgh\x7fi\n", "abcdefgi", Fault::none, 11},
        {"abcdefghi\n", "abcdefgh", Fault::tooLong, 10},
        {"abcdefgh\rx\n", "abcdefgh", Fault::tooLong, 11},
        {"abcdefghi\x7f\n", "abcdefgh", Fault::tooLong, 11},
        // Taken to the end of the line all the same: the rest of a paste
        // is never left for whoever reads next.
        {"abcdefghijklmnop\nrest", "abcdefgh", Fault::tooLong, 17},
        {std::string("a\0b\n", 4), "a", Fault::nulByte, 4},
        {std::string("\x16\0\n", 3), "", Fault::nulByte, 3},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        TypedLine line(saneKeys(), maximum);
        EXPECT_EQ(typeInto(line, c.typed), c.taken);
        EXPECT_EQ(line.text(), c.text);
        EXPECT_EQ(line.fault(), c.fault);
        EXPECT_EQ(line.ended(), c.typed.find('\n') != std::string::npos || c.typed.find('\x04') != std::string::npos);
    }
}

TEST(TypedLine, DisabledKeysMatchNothingAndTheEndOfLineKeysEndIt) {
    EditingKeys keys;  // every key disabled, as '\0'
    TypedLine plain(keys, maximum);
    EXPECT_EQ(typeInto(plain, std::string("a\x7f\x15\x04\0", 5)), 5U);
    EXPECT_FALSE(plain.ended());
    EXPECT_EQ(plain.fault(), Fault::nulByte);

    keys.endOfLine = ';';
    keys.secondEndOfLine = '|';
    for (const std::string typed : {"ab;cd", "ab|cd"}) {
        TypedLine line(keys, maximum);
        EXPECT_EQ(typeInto(line, typed), 3U) << typed;
        EXPECT_EQ(line.text(), "ab");
    }

    keys.utf8 = false;
    keys.erase = '\b';
    TypedLine bytes(keys, maximum);
    typeInto(bytes, "a\xc3\xa9\b;");
    EXPECT_EQ(bytes.text(), "a\xc3");
}

TEST(TypedLine, ARestartForgetsWhatWasTyped) {
    TypedLine line(saneKeys(), maximum);
    typeInto(line, "abcdefghij\x16");
    line.restart();
    EXPECT_EQ(line.fault(), Fault::none);
    typeInto(line, "\x7fpw\n");
    EXPECT_EQ(line.text(), "pw");
    EXPECT_TRUE(line.ended());
}

TEST(TypedLine, TakesItsKeysFromTheTerminalSettings) {
    termios settings{};
    settings.c_cc[VERASE] = 0x7f;
    settings.c_cc[VWERASE] = 0x17;
    settings.c_cc[VKILL] = 0x15;
    settings.c_cc[VLNEXT] = 0x16;
    settings.c_cc[VEOF] = 0x04;
    settings.c_cc[VEOL] = ';';
    settings.c_cc[VEOL2] = '|';
    settings.c_iflag = IUTF8;
    settings.c_lflag = ICANON | IEXTEN;
    EditingKeys keys = tool::editingKeysOf(settings);
    EXPECT_EQ(std::string({keys.erase, keys.wordErase, keys.kill, keys.literalNext, keys.endOfFile, keys.endOfLine,
                           keys.secondEndOfLine}),
              "\x7f\x17\x15\x16\x04;|");
    EXPECT_TRUE(keys.utf8);

    // Without IEXTEN canonical mode has no word erase, literal next or
    // second end of line; without IUTF8 an erase takes one byte.
    settings.c_iflag = 0;
    settings.c_lflag = ICANON;
    settings.c_cc[VERASE] = _POSIX_VDISABLE;
    keys = tool::editingKeysOf(settings);
    EXPECT_EQ(std::string({keys.erase, keys.wordErase, keys.literalNext, keys.secondEndOfLine}),
              std::string(4, '\0'));
    EXPECT_EQ(std::string({keys.kill, keys.endOfFile, keys.endOfLine}), "\x15\x04;");
    EXPECT_FALSE(keys.utf8);
}

}  // namespace
}  // namespace cvclientcfg::test
