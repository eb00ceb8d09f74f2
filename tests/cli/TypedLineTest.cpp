// A line typed at the password prompt, edited with the terminal's own
// characters as canonical mode would, up to the maximum and no further; and
// against the kernel's own line editing, in a pseudo-terminal of the test's.
#include "input/TypedLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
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
        {"ab\x04"
         "cd\n",
         "ab", Fault::none, 3},
        {"ab\ncd\n", "ab", Fault::none, 3},
        // CR LF, from a terminal that passes CR on: the CR is the line end's.
        {"secret\r\n", "secret", Fault::none, 8},
        {"se\rcret\n", "se\rcret", Fault::none, 8},
        {"secret\r\r\n", "secret\r", Fault::none, 9},
        {"ab\r\x7f\n", "ab", Fault::none, 5},
        {"abX\x7f\n", "ab", Fault::none, 5},
        {"\x7f\x7f"
         "a\n",
         "a", Fault::none, 4},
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
    EXPECT_EQ(std::string({keys.erase, keys.wordErase, keys.literalNext, keys.secondEndOfLine}), std::string(4, '\0'));
    EXPECT_EQ(std::string({keys.kill, keys.endOfFile, keys.endOfLine}), "\x15\x04;");
    EXPECT_FALSE(keys.utf8);

    // The mapping of CR and LF, which the prompt turns off at the terminal.
    EXPECT_FALSE(keys.carriageReturnToNewLine || keys.ignoreCarriageReturn || keys.newLineToCarriageReturn);
    settings.c_iflag = ICRNL | IGNCR | INLCR;
    keys = tool::editingKeysOf(settings);
    EXPECT_TRUE(keys.carriageReturnToNewLine && keys.ignoreCarriageReturn && keys.newLineToCarriageReturn);
}

// A pseudo-terminal whose line discipline edits each line the test types, in
// canonical mode with the echo off (as a prompt that let the terminal edit
// would read), with the settings of the case.
class KernelLineEditing {
public:
    KernelLineEditing() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        const char* name = ptsname(master_);
        slave_ = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY);
    }
    ~KernelLineEditing() {
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    KernelLineEditing(const KernelLineEditing&) = delete;
    KernelLineEditing& operator=(const KernelLineEditing&) = delete;

    bool open() const { return slave_ >= 0; }
    bool settings(termios& settings) const { return tcgetattr(slave_, &settings) == 0; }

    // The first line the kernel delivers for typed, as read(2) returns it
    // (with its line end, or without one after an end of file); a line the
    // kernel never ends fails at once, not at a timeout: every case ends
    // with a line end, and the read waits only for the kernel to take it.
    std::string line(const termios& settings, const std::string& typed) const {
        if (tcsetattr(slave_, TCSANOW, &settings) != 0 || tcflush(slave_, TCIOFLUSH) != 0 ||
            write(master_, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
            ADD_FAILURE() << "the pseudo-terminal refused the case: " << std::strerror(errno);
            return {};
        }
        pollfd input{slave_, POLLIN, 0};
        std::array<char, 4096> buffer{};
        if (poll(&input, 1, 10000) != 1) {
            ADD_FAILURE() << "the kernel delivered no line";
            return {};
        }
        const ssize_t count = read(slave_, buffer.data(), buffer.size());
        return count < 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(count));
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Each key of a case written as {E} (erase), {W} (word erase), {K} (kill),
// {V} (literal next) or {D} (end of file), typed as the settings have it.
std::string keysTyped(const std::string& pattern, const termios& settings) {
    const std::map<char, int> keys = {{'E', VERASE}, {'W', VWERASE}, {'K', VKILL}, {'V', VLNEXT}, {'D', VEOF}};
    std::string typed;
    for (std::size_t index = 0; index < pattern.size(); ++index) {
        if (pattern[index] == '{' && index + 2 < pattern.size() && pattern[index + 2] == '}') {
            typed += static_cast<char>(settings.c_cc[keys.at(pattern[index + 1])]);
            index += 2;
        } else {
            typed += pattern[index];
        }
    }
    return typed;
}

TEST(TypedLine, EditsEveryCaseAsTheKernelsLineDisciplineDoes) {
    const KernelLineEditing kernel;
    termios base{};
    ASSERT_TRUE(kernel.open() && kernel.settings(base)) << std::strerror(errno);
    base.c_lflag = ICANON | IEXTEN;  // no echo, no signal characters
    base.c_iflag = ICRNL | IUTF8;
    base.c_cc[VERASE] = 0x7f;
    base.c_cc[VWERASE] = 0x17;
    base.c_cc[VKILL] = 0x15;
    base.c_cc[VLNEXT] = 0x16;
    base.c_cc[VEOF] = 0x04;
    base.c_cc[VEOL] = _POSIX_VDISABLE;
    base.c_cc[VEOL2] = _POSIX_VDISABLE;
    base.c_cc[VMIN] = 1;
    base.c_cc[VTIME] = 0;

    // (name, settings): stty sane with iutf8, then the keys and flags
    // changed one at a time.
    std::vector<std::pair<std::string, termios>> variants = {{"sane", base}};
    termios other = base;
    other.c_cc[VERASE] = '\b';
    other.c_cc[VWERASE] = 0x18;
    other.c_cc[VKILL] = '@';
    other.c_cc[VLNEXT] = 0x0f;
    other.c_cc[VEOF] = 0x01;
    other.c_cc[VEOL] = ';';
    other.c_cc[VEOL2] = '|';
    variants.emplace_back("other keys", other);
    termios bytes = base;
    bytes.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
    variants.emplace_back("-iutf8", bytes);
    termios carriageReturn = base;
    carriageReturn.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    variants.emplace_back("-icrnl", carriageReturn);
    termios ignored = base;
    ignored.c_iflag |= IGNCR;
    variants.emplace_back("igncr", ignored);
    termios plain = base;
    plain.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
    variants.emplace_back("-iexten", plain);

    // Every case ends its line with LF, or with the end of file; none holds
    // a CR typed right before the LF (a line the tool takes as CR LF).
    const std::vector<std::string> cases = {
        "S3cret \u00e9\u00e9{W}\n",
        "foo b\u00e4r{W}\n",
        "pw_1-x{W}\n",
        "pw_1-x{W}{W}\n",
        "a.b  {W}\n",
        "__init__{W}\n",
        "one two{W}{W}{W}\n",
        // Three- and four-byte characters, next to word characters and to
        // separators; Hebrew (lead byte 0xd7) and the sign \u00bb.
        "a\u20ac{E}\n",
        "a\U0001F600{E}\n",
        "a\u20ac{W}\n",
        "ab \u20acx{W}\n",
        "x \U0001F600{W}\n",
        "x \U0001F600b{W}\n",
        "a \u05d0{W}\n",
        "a\u00abb\u00bb c{W}{W}\n",
        "\u00df\u00f7x{W}\n",
        "\u00e9{E}{E}\n",
        "\u00e9\u20ac\U0001F600{E}{E}x\n",
        // A continuation byte with no lead byte before it: no part of a
        // character is erased.
        "\xa9{E}\n",
        "x\xa9{E}\n",
        "\xa9\xa9{W}\n",
        // At the start of the line.
        "{E}{E}a\n",
        "{W}a\n",
        "{K}\n",
        "junk{K}pw\n",
        "j\u00fcnk \U0001F600{K}pw{E}x\n",
        // Literal next before each editing key and each line end.
        "a{V}{E}\n",
        "a{V}{W}\n",
        "a{V}{K}\n",
        "a{V}{V}\n",
        "a{V}{D}b\n",
        "a{V}\rb\n",
        "{V}\r\n",
        "a{V}\nb\n",
        "a{V}\n{E}b\n",
        "a{V}\r{E}b\n",
        "a{V}\u00e9{E}\n",
        // The line ends.
        "ab\rcd\n",
        "ab{D}",
        "{D}",
        "ab;cd|\n",
        "pass w\u00f6rd{E}{E}{W}x\n",
    };
    for (const auto& [name, settings] : variants) {
        for (const std::string& pattern : cases) {
            const std::string typed = keysTyped(pattern, settings);
            SCOPED_TRACE(name + ": " + testing::PrintToString(typed));
            TypedLine line(tool::editingKeysOf(settings), 1U << 16U);
            const std::size_t taken = typeInto(line, typed);
            ASSERT_TRUE(line.ended());
            std::string expected = kernel.line(settings, typed);
            // The line end the kernel delivers is no part of the password.
            const char ending = typed[taken - 1];
            if (ending != static_cast<char>(settings.c_cc[VEOF]) && !expected.empty()) {
                expected.pop_back();
            }
            EXPECT_EQ(line.text(), expected);
            EXPECT_EQ(line.fault(), Fault::none);
        }
    }
}

}  // namespace
}  // namespace cvclientcfg::test
