// The one escape of shown input text: which characters are shown as they
// are and which escaped, at the edges of every range it escapes.
#include "text/LocaleText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestLocales.h"

namespace cvclientcfg::test {
namespace {

std::unique_ptr<ScopedEnvironment> utf8Environment() {
    auto environment = std::make_unique<ScopedEnvironment>();
    environment->unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", "C.UTF-8");
    return environment;
}

std::string utf8(const std::wstring& text) { return tool::toUtf8(text); }

// The tool takes its LC_CTYPE from the environment at its start.
class EnvironmentCtype {
public:
    EnvironmentCtype() { std::setlocale(LC_CTYPE, ""); }
    ~EnvironmentCtype() { std::setlocale(LC_CTYPE, "C"); }
    EnvironmentCtype(const EnvironmentCtype&) = delete;
    EnvironmentCtype& operator=(const EnvironmentCtype&) = delete;
};

TEST(ShownText, EscapesExactlyTheInvisibleFormatAndControlCharacters) {
    const auto environment = utf8Environment();
    const EnvironmentCtype ctype;
    const std::vector<std::pair<wchar_t, std::string>> escaped = {
        {L'\n', "\\n"},           {L'\x1b', "\\x1b"},       {L'\x7f', "\\x7f"},  {L'\x9f', "\\x9f"},
        {L'\\', "\\\\"},          {0x00AD, "\\u00ad"},      {0x200B, "\\u200b"}, {0x200F, "\\u200f"},
        {0x2028, "\\u2028"},      {0x202E, "\\u202e"},      {0x2060, "\\u2060"}, {0x2069, "\\u2069"},
        {0x206F, "\\u206f"},      {0xFEFF, "\\ufeff"},      {0xFFFB, "\\ufffb"}, {0xE0000, "\\U000e0000"},
        {0xE0FFF, "\\U000e0fff"}, {0x1D173, "\\U0001d173"}, {0xD800, "\\ud800"}, {0x110000, "\\U00110000"},
    };
    for (const auto& [character, shown] : escaped) {
        EXPECT_EQ(tool::toShownText(std::wstring(1, character)), shown) << static_cast<unsigned long>(character);
    }
    // Their neighbours are shown as they are.
    for (const wchar_t character :
         {wchar_t{0xA0}, wchar_t{0xAC}, wchar_t{0xAE}, wchar_t{0x200A}, wchar_t{0x2010}, wchar_t{0x2027},
          wchar_t{0x202F}, wchar_t{0x205F}, wchar_t{0x2070}, wchar_t{0xFEFE}, wchar_t{0xFF00}, wchar_t{0xFFFC},
          wchar_t{0xDFFFF}, wchar_t{0xE1000}, wchar_t{0x1D172}, wchar_t{0x1D17B}, wchar_t{'A'}}) {
        const std::wstring text(1, character);
        EXPECT_EQ(tool::toShownText(text), utf8(text)) << static_cast<unsigned long>(character);
    }
}

TEST(ShownText, InAnAsciiLocaleEveryOtherCharacterIsShownByItsCodePoint) {
    ScopedEnvironment environment;
    environment.unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", "C");
    const EnvironmentCtype ctype;
    // Four digits up to U+FFFF, eight beyond; the controls up to U+009F as
    // bytes.
    const std::vector<std::pair<wchar_t, std::string>> shown = {
        {L'~', "~"},       {0x7F, "\\x7f"},    {0x80, "\\x80"},     {0x9F, "\\x9f"},          {0xA0, "\\u00a0"},
        {0xFF, "\\u00ff"}, {0x100, "\\u0100"}, {0xFFFF, "\\uffff"}, {0x10000, "\\U00010000"}, {0x10FFFF, "\\U0010ffff"},
    };
    for (const auto& [character, text] : shown) {
        EXPECT_EQ(tool::toShownText(std::wstring(1, character)), text) << static_cast<unsigned long>(character);
    }
}

TEST(ShownText, ANameThatIsNoTextInTheLocaleShowsItsBytes) {
    const auto environment = utf8Environment();
    const EnvironmentCtype ctype;
    EXPECT_EQ(tool::toShownName("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(tool::toShownName("a\xff\n\\b"), "a\\xff\\n\\\\b");
    EXPECT_EQ(tool::toShownName("a\xe2\x80\xae"), "a\\u202e");
    // DEL and the bytes beside the printable ones, in a name that is no text.
    EXPECT_EQ(tool::toShownName("\xff\x1f ~\x7f\x80"), "\\xff\\x1f ~\\x7f\\x80");
}

}  // namespace
}  // namespace cvclientcfg::test
