// The tool's one rule of which keys are the password: the cases the tool, the
// collection and the Puppet module share (tests/contract/password_keys.json),
// through the rule itself and through the check, whose every channel must
// leave a mistyped password's value out.
#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "WrittenReport.h"
#include "check/DeclarationCheck.h"
#include "check/KeyShapes.h"
#include "output/JsonReport.h"
#include "text/LocaleText.h"

namespace cvclientcfg::test {
namespace {

struct KeyCase {
    std::wstring key;
    bool equals = false;
    std::string verdict;
};

// Just enough of JSON to read the file's cases: objects of strings (with
// every escape, surrogate pairs included) and booleans.
class CaseReader {
public:
    explicit CaseReader(std::string text) : text_(std::move(text)) {}

    std::vector<KeyCase> cases() {
        next_ = text_.find("\"cases\"");
        if (next_ == std::string::npos) {
            throw std::runtime_error("no \"cases\"");
        }
        next_ = text_.find('[', next_);
        std::vector<KeyCase> found;
        for (std::size_t object = text_.find('{', next_); object != std::string::npos;
             object = text_.find('{', next_)) {
            next_ = object + 1;
            KeyCase read;
            for (int member = 0; member < 3; ++member) {
                const std::u32string name = stringAt(text_.find('"', next_));
                next_ = text_.find(':', next_) + 1;
                skipBlanks();
                if (name == U"equals") {
                    read.equals = text_.compare(next_, 4, "true") == 0;
                    next_ += read.equals ? 4 : 5;
                    continue;
                }
                const std::u32string value = stringAt(next_);
                if (name == U"key") {
                    read.key.assign(value.begin(), value.end());
                } else {
                    read.verdict.assign(value.begin(), value.end());
                }
            }
            next_ = text_.find('}', next_) + 1;
            found.push_back(read);
        }
        return found;
    }

private:
    void skipBlanks() {
        while (text_[next_] == ' ') {
            ++next_;
        }
    }

    char32_t hex4() {
        const char32_t code = static_cast<char32_t>(std::stoul(text_.substr(next_, 4), nullptr, 16));
        next_ += 4;
        return code;
    }

    // The string that starts at the quote `at`, decoded; next_ after it.
    std::u32string stringAt(std::size_t at) {
        next_ = at + 1;
        std::u32string value;
        while (text_[next_] != '"') {
            const auto byte = static_cast<unsigned char>(text_[next_++]);
            if (byte >= 0x80) {
                throw std::runtime_error("the cases are written in ASCII, other characters as \\u escapes");
            }
            if (byte != '\\') {
                value += static_cast<char32_t>(byte);
                continue;
            }
            const char escape = text_[next_++];
            if (escape == 'u') {
                char32_t code = hex4();
                if (code >= 0xD800 && code < 0xDC00 && text_.compare(next_, 2, "\\u") == 0) {
                    next_ += 2;
                    code = 0x10000 + ((code - 0xD800) << 10) + (hex4() - 0xDC00);
                }
                value += code;
            } else {
                value += escape == 't' ? U'\t' : escape == 'n' ? U'\n' : static_cast<char32_t>(escape);
            }
        }
        ++next_;
        return value;
    }

    std::string text_;
    std::size_t next_ = 0;
};

std::vector<KeyCase> sharedCases() {
    std::ifstream file(CVCLIENTCFG_PASSWORD_KEYS);
    EXPECT_TRUE(file) << CVCLIENTCFG_PASSWORD_KEYS;
    return CaseReader(std::string(std::istreambuf_iterator<char>(file), {})).cases();
}

std::string verdictOf(tool::PasswordKey key) {
    const char* name = tool::passwordKeyName(key);
    return name == nullptr ? "other" : name;
}

TEST(PasswordKeys, TheSharedCasesReadWhole) {
    const std::vector<KeyCase> cases = sharedCases();
    // A reader that lost its place would find fewer.
    EXPECT_GE(cases.size(), 38U);
    for (const KeyCase& c : cases) {
        EXPECT_TRUE(c.verdict == "exact" || c.verdict == "mistyped" || c.verdict == "other") << c.verdict;
    }
}

TEST(PasswordKeys, TheRuleGivesEachSharedCaseItsVerdict) {
    for (const KeyCase& c : sharedCases()) {
        EXPECT_EQ(verdictOf(tool::passwordKeyOf(c.key, c.equals)), c.verdict)
            << testing::PrintToString(tool::toUtf8(c.key)) << (c.equals ? " with =" : " without =");
    }
}

// The rule is the locale's in no part: the C locale knows no case or space
// beyond ASCII.
TEST(PasswordKeys, TheVerdictIsTheSameInTheCLocale) {
    std::setlocale(LC_CTYPE, "C");
    for (const KeyCase& c : sharedCases()) {
        EXPECT_EQ(verdictOf(tool::passwordKeyOf(c.key, c.equals)), c.verdict)
            << testing::PrintToString(tool::toUtf8(c.key));
    }
}

// A separator that neither the key nor the value holds.
wchar_t separatorFor(const std::wstring& record) {
    for (const wchar_t candidate : std::wstring(L";|#!/^")) {
        if (record.find(candidate) == std::wstring::npos) {
            return candidate;
        }
    }
    return L'\u00b6';
}

// The record as the check sees it: the verdict in the explanation, and a
// mistyped password's value in no warning, no line of --explain and nowhere
// in the JSON.
TEST(PasswordKeys, TheCheckShowsNoValueOfAMistypedPassword) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::wstring secret = L"s3cr3t-Pa55";
    for (const KeyCase& c : sharedCases()) {
        const std::wstring record = c.key + (c.equals ? L"=" + secret : L"");
        const std::wstring declaration = separatorFor(record) + record + L";CVUSER_NAME=op";
        tool::Report report;
        report.command = tool::Command::check;
        report.declaration.emplace(tool::checkDeclaration(declaration));
        std::string said;
        report.declaration->forEachWarning([&said](const tool::Warning& warning) {
            said += tool::warningLine(warning) + "\n";
            return true;
        });
        bool first = true;
        for (tool::DeclarationReport::Walk walk(*report.declaration); walk.next();) {
            said += report.declaration->lineOf(walk.record()) + "\n";
            if (first && !c.key.empty()) {
                EXPECT_EQ(verdictOf(walk.record().password), c.verdict) << tool::toUtf8(declaration);
            }
            first = false;
        }
        said += jsonOf(report);
        if (c.verdict != "other") {
            EXPECT_EQ(said.find("s3cr3t"), std::string::npos) << said;
        }
        if (c.verdict == "mistyped") {
            EXPECT_NE(said.find("\"password\": \"mistyped\""), std::string::npos) << said;
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace cvclientcfg::test
