// Records joined into a declaration by the library: the separator is one
// that no record holds, chosen in a fixed order, so that every record
// reaches configureClient whole.
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ClientConfiguration.h"
#include "NamedCases.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// Every ASCII character but NUL, "=" and those in `leftOut`.
std::string everyAsciiBut(const std::string& leftOut) {
    std::string text;
    // Starts at 1 to leave out NUL, which would end the record early. The end condition relies on
    // a signed char, where the step after 127 gives a negative value. With nothing left out, 126
    // characters result: 1 to 127 without '='.
    for (char character = 1; character > 0; ++character) {
        if (character != '=' && leftOut.find(character) == std::string::npos) {
            text += character;
        }
    }
    return text;
}

struct Joined {
    unsigned long status;
    // Stays empty after a refusal as well, so tests look at `status` first.
    std::string declaration;  // when status is 0
};

// Turns the strings into the array of C pointers that joinRecords takes and copies the result, so
// that the library's buffer is released before the checks run. The pointers stay valid because
// `records` isn't changed in between.
Joined join(const std::vector<std::string>& records) {
    std::vector<const char*> pointers;
    for (const std::string& record : records) {
        pointers.push_back(record.c_str());
    }
    char* declaration = nullptr;
    Joined joined{joinRecords(pointers.data(), pointers.size(), &declaration), {}};
    if (declaration != nullptr) {
        joined.declaration = declaration;
    }
    releaseBuffer(&declaration);
    return joined;
}

// The records as the library's own split reads them back from the
// declaration: KEY=value each.
std::vector<std::string> readBack(const std::string& declaration) {
    std::wstring wide;
    // The cast is needed because the conversion takes a pointer to non-const char. It runs in the
    // locale the calling test has set, so a separator beyond ASCII arrives as a single wide
    // character.
    EXPECT_EQ(_xp_mbstowcs(wide, const_cast<char*>(declaration.c_str())), 0);
    std::vector<std::string> records;
    // A declaration without records is its separator alone, one character, which leaves nothing to
    // split.
    if (wide.size() < 2) {
        return records;
    }
    ClientConfiguration configuration;
    // The first wide character is the separator and the rest is the text to split. Taking the
    // separator after the conversion matters for U+0080, which is the two bytes C2 80 in UTF-8.
    for (const auto& [key, value] : configuration.kvpsplit(wide[0], &wide[1])) {
        char* text = nullptr;
        EXPECT_EQ(_xp_wcstombs(&text, std::wstring(key) + L"=" + value), 0);
        records.emplace_back(text != nullptr ? text : "");
        releaseBuffer(&text);
    }
    return records;
}

struct JoinCase : NamedCase {
    const char* locale;
    std::vector<std::string> records;
    unsigned long status;
    // A string and not a char, since a separator can take more than one byte.
    std::string separator;  // the bytes the declaration starts with, when status is 0
};

class RecordJoin : public ::testing::TestWithParam<JoinCase> {
protected:
    // Sets the locale before the test body starts. As a member, the environment lasts through the
    // whole body, so the join and the split that reads it back use the same encoding.
    void SetUp() override { environment_.onlyLocale("LC_ALL", GetParam().locale); }

private:
    ScopedEnvironment environment_;
};

// Checks the join twice: byte for byte against a declaration built here, and by splitting it
// again. The first pins the choice of separator, the second proves that this separator cuts no
// record in two.
TEST_P(RecordJoin, ChoosesTheFirstFreeSeparatorAndKeepsEveryRecordWhole) {
    const JoinCase& c = GetParam();
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(c.locale);
    const Joined joined = join(c.records);
    ASSERT_EQ(joined.status, c.status);
    if (c.status != 0) {
        return;
    }
    // The separator leads the declaration and then stands between records, never behind the last
    // one; that is why the loop adds nothing in front of record 0. With "," the records "A=1;2"
    // and "B=x|y" give ",A=1;2,B=x|y".
    std::string expected = c.separator;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        expected += (i == 0 ? "" : c.separator) + c.records[i];
    }
    EXPECT_EQ(joined.declaration, expected);
    EXPECT_EQ(readBack(joined.declaration), c.records);
}

// Holds the first sixteen separators of the preferred order, from ';' to '?', so the single quote
// is the next one free.
const std::string toolsOldCandidates = "CVUSER_PWD=;|,:#!~^%&*+/?@$\x1f\x1e\x1d\x1c";
// Holds the preferred separators through '>', which leaves the space as the next choice.
const std::string preferredTaken = "P=;|,:#!/~^&%@+*$?'`\"<>";

// In SemicolonTaken the first record uses ';' and the second '|', so ',' is chosen: a separator
// has to be absent from all records together. In the C locale there is nothing beyond ASCII to
// turn to, so a record with all candidates gives ENOSPC.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordJoin,
    ::testing::Values(JoinCase{"NoRecords", "C.UTF-8", {}, 0, ";"}, JoinCase{"OneRecord", "C.UTF-8", {"A=1"}, 0, ";"},
                      JoinCase{"SemicolonTaken", "C.UTF-8", {"A=1;2", "B=x|y"}, 0, ","},
                      JoinCase{"RecordsTakenAsTheyAre", "C.UTF-8", {"K=a=b", "=", "NOEQUALS=", " k = v "}, 0, ";"},
                      JoinCase{"NonAsciiRecord", "C.UTF-8", {"CVUSER_NAME=op\xc3\xa9rateur"}, 0, ";"},
                      // A password that holds every separator a shorter list would offer.
                      JoinCase{"ShortListTaken", "C.UTF-8", {toolsOldCandidates}, 0, "'"},
                      JoinCase{"PreferredTaken", "C.UTF-8", {preferredTaken}, 0, " "},
                      JoinCase{"PrintableTaken", "C.UTF-8", {"P=" + everyAsciiBut(std::string(1, '\x01'))}, 0, "\x01"},
                      // DEL is a control character: offered after U+001F, before what is beyond ASCII.
                      JoinCase{"DelAfterTheOtherControls", "C.UTF-8", {"P=" + everyAsciiBut("\x1f\x7f")}, 0, "\x1f"},
                      JoinCase{"DelLastOfAscii", "C.UTF-8", {"P=" + everyAsciiBut("\x7f")}, 0, "\x7f"},
                      // Beyond ASCII, in ascending order, where the encoding has them.
                      JoinCase{"AsciiTaken", "C.UTF-8", {"P=" + everyAsciiBut("")}, 0, "\xc2\x80"},
                      JoinCase{
                          "AsciiAndU0080Taken", "C.UTF-8", {"A=" + everyAsciiBut(""), "B=\xc2\x80"}, 0, "\xc2\x81"},
                      JoinCase{"AsciiTakenLatin1", latin1Locale, {"P=" + everyAsciiBut("")}, 0, "\x80"},
                      // The line ends come last: a declaration read as a line keeps them.
                      JoinCase{"AllButLineEndsTakenInC", "C", {"P=" + everyAsciiBut("\n\r")}, 0, "\n"},
                      JoinCase{"AllButCarriageReturnTakenInC", "C", {"P=" + everyAsciiBut("\r")}, 0, "\r"},
                      JoinCase{"EveryCharacterTakenInC", "C", {"P=" + everyAsciiBut("")}, ENOSPC, ""},
                      JoinCase{"InvalidInUtf8", "C.UTF-8", {"A=1", "B=\xff"}, EILSEQ, ""},
                      JoinCase{"NonAsciiInC", "C", {"A=\xc3\xa9"}, EILSEQ, ""}),
    caseName);

// Points the variable at a local array before each refused call. A refusal must leave that pointer
// alone, so a caller has nothing new to release.
TEST(RecordJoinArguments, RefusedOnesHandOutNothingAndLeaveTheVariable) {
    ScopedEnvironment environment;
    environment.onlyLocale("LC_ALL", "C.UTF-8");
    char earlier[] = "earlier";
    // The null stands second, behind a valid record, so finding it takes a look at the whole array
    // and not just its start.
    const char* const records[] = {"A=1", nullptr};
    const char* const invalid[] = {"A=\xff"};
    const char* const full[] = {"P=\x01\x02"};
    struct Refusal {
        const char* name;
        const char* const* records;
        size_t count;
        unsigned long status;
    };
    for (const Refusal& refusal :
         {Refusal{"no records", nullptr, 1, EINVAL}, Refusal{"a null record", records, 2, EINVAL},
          Refusal{"invalid text", invalid, 1, EILSEQ}}) {
        // Set anew in each round, so that a change made by one refused call can't be carried into
        // the check of the next.
        char* declaration = earlier;
        EXPECT_EQ(joinRecords(refusal.records, refusal.count, &declaration), refusal.status) << refusal.name;
        EXPECT_EQ(declaration, earlier) << refusal.name;
    }
    EXPECT_EQ(joinRecords(full, 1, nullptr), static_cast<unsigned long>(EINVAL));
    char* declaration = earlier;
    // A null array is accepted with a count of 0, while the same null with a count of 1 was
    // refused above: the array matters just when there are records to read.
    ASSERT_EQ(joinRecords(nullptr, 0, &declaration), 0U);
    EXPECT_STREQ(declaration, ";");
    releaseBuffer(&declaration);
    EXPECT_STREQ(earlier, "earlier");
}

// What joinRecords gives is what configureClient takes: the join and the
// split are the two halves of one rule.
TEST(RecordJoinArguments, TheJoinedDeclarationConfiguresAsTheRecordsSay) {
    ScopedEnvironment environment;
    environment.onlyLocale("LC_ALL", "C.UTF-8");
    char* declaration = nullptr;
    // The note holds ';', '|' and ',', so the join has to go on to a later separator. Split at any
    // of those three, the note would fall into pieces.
    const char* const records[] = {"FILESYSTEM=STANDARD", "NOTE=;|,"};
    ASSERT_EQ(joinRecords(records, 2, &declaration), 0U);
    char* message = nullptr;
    EXPECT_EQ(configureClient(declaration, &message), 0U);
    EXPECT_STREQ(message, "");
    releaseBuffer(&message);
    releaseBuffer(&declaration);
}

struct CodesetCase : NamedCase {
    std::vector<std::pair<const char*, const char*>> variables;  // set, after LC_ALL, LC_CTYPE and LANG are cleared
    // The "host" here is the test itself, which installs this locale around the one call and takes
    // it out again.
    const char* hostThreadLocale;                                // uselocale'd by the "host" for the call; null: none
    const char* codeset;                                         // null: the test process's own
    // 1 when the locale named by the environment was used, 0 when the calling thread's own stood
    // in for it.
    int fromEnvironment;
};

class ConversionCodeset : public ::testing::TestWithParam<CodesetCase> {};

// Sets up the environment and, where the case asks for it, a thread locale, makes one call and
// undoes the thread locale before it compares anything.
TEST_P(ConversionCodeset, TellsTheCharacterSetTheCallConvertsIn) {
    const CodesetCase& c = GetParam();
    ScopedEnvironment environment;
    environment.unset("LC_ALL").unset("LC_CTYPE").unset("LANG").set("LOCPATH", testLocalePath());
    for (const auto& [name, value] : c.variables) {
        environment.set(name, value);
    }
    locale_t hostLocale = static_cast<locale_t>(nullptr);
    locale_t previous = static_cast<locale_t>(nullptr);
    if (c.hostThreadLocale != nullptr) {
        hostLocale = newlocale(LC_ALL_MASK, c.hostThreadLocale, static_cast<locale_t>(nullptr));
        // A failure returns from the test here, before uselocale has run, so no foreign locale
        // stays behind in the thread.
        ASSERT_NE(hostLocale, static_cast<locale_t>(nullptr));
        previous = uselocale(hostLocale);
    }
    // Copied before the call under test, because nl_langinfo's storage may be overwritten later.
    // It asks for the codeset of the current thread, so it has to come after the host's locale is
    // in place.
    const std::string expected = c.codeset != nullptr ? c.codeset : nl_langinfo(CODESET);
    char* codeset = nullptr;
    // Neither of the two values a case expects, so a flag the call never wrote would be noticed.
    int fromEnvironment = -1;
    const unsigned long status = getConversionCodeset(&codeset, &fromEnvironment);
    const std::string told = codeset != nullptr ? codeset : "(null)";
    releaseBuffer(&codeset);
    // Puts the earlier locale back before freeing the one made here; freeing a locale that is
    // still in use is not allowed.
    if (hostLocale != static_cast<locale_t>(nullptr)) {
        uselocale(previous);
        freelocale(hostLocale);
    }
    EXPECT_EQ(status, 0U);
    EXPECT_EQ(told, expected);
    EXPECT_EQ(fromEnvironment, c.fromEnvironment);
}

// ANSI_X3.4-1968 is the name glibc gives the C locale's character set. An environment that names
// nothing still yields flag 1, because C is then its answer and not a fallback; the flag is 0 just
// for the names that can't be loaded.
INSTANTIATE_TEST_SUITE_P(
    Environments, ConversionCodeset,
    ::testing::Values(CodesetCase{"Utf8", {{"LC_ALL", "C.UTF-8"}}, nullptr, "UTF-8", 1},
                      // setlocale takes a name with a stray ';' by its parts, and so does
                      // every conversion of the library.
                      CodesetCase{"Utf8WithTrailingSemicolon", {{"LC_ALL", "C.UTF-8;"}}, nullptr, "UTF-8", 1},
                      CodesetCase{"CLocale", {{"LANG", "C"}}, nullptr, "ANSI_X3.4-1968", 1},
                      CodesetCase{"NothingSet", {}, nullptr, "ANSI_X3.4-1968", 1},
                      CodesetCase{"LcCtypeOverLang", {{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, nullptr, "UTF-8", 1},
                      CodesetCase{"Latin1", {{"LC_ALL", latin1Locale}}, nullptr, "ISO-8859-1", 1},
                      // Not installed: the calling thread's own locale stands in.
                      CodesetCase{"NotInstalled", {{"LC_ALL", "zz_ZZ.NOT-INSTALLED"}}, nullptr, nullptr, 0},
                      CodesetCase{
                          "NotInstalledInAUtf8Thread", {{"LC_ALL", "zz_ZZ.NOT-INSTALLED"}}, "C.UTF-8", "UTF-8", 0},
                      CodesetCase{"InstalledOverTheThreadsLocale", {{"LC_ALL", "C"}}, "C.UTF-8", "ANSI_X3.4-1968", 1}),
    caseName);

// The codeset variable is required because it carries the result, while a caller with no interest
// in where the locale came from may pass null for the flag.
TEST(ConversionCodesetArguments, NullIsRefusedAndTheFlagIsOptional) {
    EXPECT_EQ(getConversionCodeset(nullptr, nullptr), static_cast<unsigned long>(EINVAL));
    char* codeset = nullptr;
    EXPECT_EQ(getConversionCodeset(&codeset, nullptr), 0U);
    EXPECT_NE(codeset, nullptr);
    releaseBuffer(&codeset);
}

}  // namespace
}  // namespace cvclientcfg::test
