// The record check declares many records at once and splits only the
// batches that changed something; what it finds must be what declaring each
// record alone finds, whatever the batches hold.
#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "check/DeclarationCheck.h"
#include "check/DeclarationRecords.h"
#include "check/EffectSearch.h"
#include "check/RecordEffects.h"
#include "check/RecordFacts.h"
#include "text/LocaleText.h"

namespace cvclientcfg::test {
namespace {

using tool::BeforeAfter;
using tool::DeclaringLibrary;
using tool::Effect;
using tool::ObservedState;
using tool::Start;
using tool::WarningKind;

// One agent with two versions, whose rules the real agents do not have:
// WITH enables version 2 only after PARTNER, OFF clears what ON sets, and
// MODE takes "fast" only.
class ScriptedLibrary final : public DeclaringLibrary {
public:
    // Plays one declaration against a fresh state and returns that state before and after. Nothing
    // is kept between calls, so a record's result depends only on the start and on the records
    // before it in the same declaration.
    BeforeAfter declareFrom(Start start, const std::wstring& accountStart, std::wstring declaration) override {
        // With allSet every flag starts on, which makes a record that clears one visible; from any
        // other start they are off, which shows records that set one. ON=1 changes nothing from
        // allSet, and OFF=1 changes nothing from the other.
        const bool set = start == Start::allSet;
        ObservedState state;
        // All three account texts start out the same. A NAME equal to this text would leave before
        // and after alike, so the caller has to choose a start that no tried name equals.
        state.domain = state.username = state.password = accountStart;
        state.agents = {tool::AgentState{set, set, {set, set}}};
        BeforeAfter run;
        run.before = state;
        bool partner = false;
        // The first character of a declaration is its separator. An empty one gets a placeholder
        // that is never used, since the loop below does not run for it.
        const wchar_t separator = declaration.empty() ? L';' : declaration[0];
        std::size_t next = 1;
        while (next < declaration.size()) {
            std::size_t end = declaration.find(separator, next);
            // The last record may lack a closing separator; it then runs to the end of the text.
            end = end == std::wstring::npos ? declaration.size() : end;
            const std::wstring record = declaration.substr(next, end - next);
            // Moves on before the record is looked at, because the continue below would otherwise
            // read the same record forever.
            next = end + 1;
            const std::size_t equals = record.find(L'=');
            if (equals == std::wstring::npos) {
                continue;
            }
            // Only the first "=" divides the record, so a value may contain more of them.
            const std::wstring key = record.substr(0, equals);
            const std::wstring value = record.substr(equals + 1);
            tool::AgentState& agent = state.agents[0];
            if (key == L"ON") {
                agent.appEnabled = true;
            } else if (key == L"OFF") {
                agent.appEnabled = false;
            } else if (key == L"NAME") {
                state.username = value;
            } else if (key == L"PARTNER") {
                partner = true;
            } else if (key == L"WITH" && partner) {
                // Needs a PARTNER earlier in the same declaration: "|PARTNER=1|WITH=1" enables the
                // second version, while "|WITH=1|PARTNER=1" and "|WITH=1|" do not.
                agent.versionEnabled[1] = true;
            } else if (key == L"MODE" && value == L"fast") {
                // Clears a flag, so it shows only from allSet. The comparison is exact: MODE=FAST
                // reaches no branch and changes nothing.
                agent.noGRT = false;
            }
        }
        run.after = state;
        return run;
    }
    std::vector<std::string> agentNames() override { return {"SCRIPTED"}; }
    // These values are tried under the key of each pair to find out whether the key is known. MODE
    // does not react to this one, so only a fitting value or variant makes it known.
    std::vector<std::wstring> agentValues() override { return {L"SCRIPTEDUID"}; }
};

// What the check has always done: every record declared alone, every value
// worth trying declared alone.
struct Expected {
    // The three lists run in parallel with one entry for each record, those without "=" included.
    // RecordFacts keeps its entries by pair instead, so the two cannot be compared index by index.
    std::vector<Effect> effect;
    std::vector<bool> known;
    // The position of the overriding record, counted from 1; 0 means that none overrides it.
    std::vector<std::size_t> overriddenBy;
};

// Works out the expected facts the slow way, with no batches: a record's effect comes from
// declaring it alone, its key is known if some tried value does something, and overriding is asked
// of the next record with the same key.
Expected recordByRecord(const std::wstring& declaration, DeclaringLibrary& library) {
    const std::vector<tool::RecordSpan> records = tool::recordSpansOf(declaration);
    Expected expected;
    if (records.empty()) {
        return expected;
    }
    std::vector<std::wstring> fixed = library.agentValues();
    fixed.emplace_back(L"YES");
    tool::AccountStart accountStart;
    // The values of the records and the fixed values are all handed over before the probe takes
    // the start text. A start chosen earlier could equal a value that is declared later, and that
    // record would then seem to do nothing.
    for (const tool::RecordSpan& record : records) {
        accountStart.take(record.value(declaration));
    }
    for (const std::wstring& value : fixed) {
        accountStart.take(value);
    }
    tool::RecordProbe probe(library, declaration[0], accountStart.text());
    // Wraps one record in the declaration's own separator, so "ON=1" from a declaration that
    // starts with "|" is declared as "|ON=1|". Another separator might occur within the record and
    // split it.
    const auto alone = [&](std::wstring_view record) {
        return probe.effectOf(std::wstring(1, declaration[0]) + std::wstring(record) + declaration[0]);
    };
    for (std::size_t index = 0; index < records.size(); ++index) {
        const tool::RecordSpan& record = records[index];
        // A record without "=" is not declared at all but still gets an empty entry, which keeps
        // the lists in step with the positions.
        expected.effect.push_back(record.hasEquals ? alone(record.text(declaration)) : Effect{});
        bool known = expected.effect.back().any();
        std::vector<std::wstring> values = fixed;
        tool::ValueVariants variants;
        for (variants.of(record.value(declaration)); variants.next();) {
            values.emplace_back(variants.variant());
        }
        for (const std::wstring& value : values) {
            // Stops declaring once the key is known. MODE=FAST has no effect itself, but its
            // variant "fast" does, so the key counts as known and the record is later reported as
            // noEffect, not unknownKey.
            known = known || (record.hasEquals && alone(std::wstring(record.key(declaration)) + L"=" + value).any());
        }
        expected.known.push_back(known);
        std::size_t overriddenBy = 0;
        // Looks no further than the next record with exactly the same key. In
        // ";FORCE_CONFIGURE=YES;FORCE_CONFIGURE=NO;FORCE_CONFIGURE=YES" the second does nothing,
        // so the first stays at 0 although the third repeats it.
        for (std::size_t later = index + 1; later < records.size() && record.hasEquals; ++later) {
            if (records[later].hasEquals && records[later].key(declaration) == record.key(declaration)) {
                if (expected.effect.back().any() &&
                    probe.isOverriddenBy(record.text(declaration), records[later].text(declaration))) {
                    overriddenBy = later + 1;
                }
                break;
            }
        }
        expected.overriddenBy.push_back(overriddenBy);
    }
    return expected;
}

void expectSameAsRecordByRecord(const std::wstring& declaration, DeclaringLibrary& library) {
    const Expected expected = recordByRecord(declaration, library);
    const tool::RecordFacts facts = tool::learnFacts(declaration, tool::declarationRecordsOf(declaration), library);
    ASSERT_EQ(facts.records.count, expected.effect.size());
    std::size_t index = 0;
    for (tool::RecordWalk walk(declaration, facts.records.pairs); walk.next(); ++index) {
        SCOPED_TRACE("record " + std::to_string(index + 1));
        ASSERT_EQ(walk.position(), index + 1);
        // Facts are kept for the pairs: a record without "=" does nothing.
        const bool pair = walk.record().hasEquals;
        const Effect none;
        const Effect& effect = pair ? facts.effectOf(walk.pair()) : none;
        EXPECT_EQ(effect.changes, expected.effect[index].changes);
        EXPECT_EQ(effect.setsPassword, expected.effect[index].setsPassword);
        EXPECT_EQ(pair && facts.known[walk.pair()], expected.known[index]);
        EXPECT_EQ(pair && effect.any() ? facts.overriddenBy[walk.pair()] : 0, expected.overriddenBy[index]);
    }
    EXPECT_EQ(index, expected.effect.size());
}

// Declarations of `count` records drawn from `records`, joined by `separator`.
std::vector<std::wstring> drawnDeclarations(const std::vector<std::wstring>& records, wchar_t separator,
                                            std::size_t count, std::size_t declarations) {
    // A fixed seed makes each run draw the same declarations, so a failure can be repeated. Calls
    // that differ only in count start from the same sequence too.
    std::mt19937 random(20);
    // Both bounds are included, hence the minus one; the list of records must not be empty.
    std::uniform_int_distribution<std::size_t> pick(0, records.size() - 1);
    std::vector<std::wstring> drawn;
    for (std::size_t made = 0; made < declarations; ++made) {
        // One separator leads and one follows each record: "a" and "b" drawn with ";" give
        // ";a;b;".
        std::wstring declaration(1, separator);
        for (std::size_t record = 0; record < count; ++record) {
            declaration += records[pick(random)];
            declaration += separator;
        }
        drawn.push_back(declaration);
    }
    return drawn;
}

class Utf8Locale : public ::testing::Test {
protected:
    // The conversions between wide and locale text follow LC_CTYPE. If this locale is not
    // available, the test fails here and its body does not run.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    // Read while the fixture is constructed, which is before SetUp changes the locale. It is kept
    // as a string because a later setlocale call may overwrite the text returned here.
    std::string previous_ = std::setlocale(LC_CTYPE, nullptr);
};

using RecordCheck = Utf8Locale;

// Mixes values that work with the same values in the wrong case, a key with a leading space, an
// empty key and a record without "=". Small counts give short declarations, while 40 draws from 16
// records must repeat some.
TEST_F(RecordCheck, FindsWhatDeclaringEachRecordAloneFindsInTheLibrary) {
    const std::vector<std::wstring> records = {L"FILESYSTEM=STANDARD",
                                               L"FILESYSTEM=standard",
                                               L"FILESYSTEM=WINDOWS",
                                               L"FORCE_CONFIGURE=YES",
                                               L"FORCE_CONFIGURE=yes",
                                               L"FORCE_CONFIGURE=NO",
                                               L"CVUSER_NAME=a",
                                               L"CVUSER_NAME=b",
                                               L"CVUSER_DOMAIN=",
                                               L"CVUSER_PWD=x",
                                               L" CVUSER_NAME=a",
                                               L"K1=v",
                                               L"K2=YES",
                                               L"JUNK",
                                               L"=v",
                                               L"FILESYSTEM_UID=FSSTANDARD"};
    tool::LinkedLibrary library;
    for (const std::size_t count : {1U, 2U, 7U, 40U}) {
        for (const std::wstring& declaration : drawnDeclarations(records, L';', count, 25)) {
            SCOPED_TRACE(tool::toShownText(declaration));
            expectSameAsRecordByRecord(declaration, library);
        }
    }
}

TEST_F(RecordCheck, FindsWhatDeclaringEachRecordAloneFindsWhenRecordsWorkTogether) {
    // WITH does something only after PARTNER, OFF undoes ON: a batch shows
    // changes that no record makes alone, or hides one that it makes.
    const std::vector<std::wstring> records = {L"ON=1",      L"OFF=1",  L"NAME=a",       L"NAME=b",
                                               L"PARTNER=1", L"WITH=1", L"MODE=fast",    L"MODE=FAST",
                                               L"MODE=slow", L"X=1",    L"X=SCRIPTEDUID"};
    ScriptedLibrary library;
    for (const std::size_t count : {2U, 5U, 30U, 3000U}) {
        // The comparison declares each record and its variants alone, which grows costly with 3000
        // records, so long declarations are drawn twice instead of 25 times.
        for (const std::wstring& declaration : drawnDeclarations(records, L'|', count, count > 100 ? 2 : 25)) {
            expectSameAsRecordByRecord(declaration, library);
        }
    }
}

TEST_F(RecordCheck, FindsWhatDeclaringEachRecordAloneFindsOfRecordsThatFillABatch) {
    // Records as long as a batch and longer are judged alone, and their
    // values' variants one at a time: each as the others are.
    const std::size_t batch = tool::EffectSearch::batchCharacters;
    // Centres the inner text in spaces to reach exactly the given length, with an odd space going
    // to the right: length 11 around 8 characters gives 1 space before and 2 after. The length
    // must not be below that of the inner text, or the unsigned subtraction wraps.
    const auto longValue = [](std::size_t length, const std::wstring& inside) {
        std::wstring value((length - inside.size()) / 2, L' ');
        return value + inside + std::wstring(length - inside.size() - value.size(), L' ');
    };
    std::vector<std::wstring> records;
    // Each length is that of the whole record, so the key and its "=" are taken off before the
    // value is filled: 12 characters for "CVUSER_NAME=", 2 for "K=". The lengths lie just below,
    // at and above the batch size.
    for (const std::size_t length : {batch - 2, batch - 1, batch, batch + 1, 3 * batch}) {
        const std::wstring key = L"FILESYSTEM=";
        records.push_back(key + longValue(length - key.size(), L"standard"));
        records.push_back(L"CVUSER_NAME=" + std::wstring(length - 12, L'n'));
        records.push_back(L"K=" + std::wstring(length - 2, L'v'));
        records.push_back(std::wstring(length, L'J'));
    }
    // Short records are mixed in, so that records too long for a batch stand beside ones that fit.
    records.insert(records.end(), {L"FILESYSTEM=STANDARD", L"K=v", L"JUNK", L"CVUSER_NAME=a"});
    tool::LinkedLibrary library;
    for (const std::wstring& declaration : drawnDeclarations(records, L';', 6, 6)) {
        expectSameAsRecordByRecord(declaration, library);
    }
}

// (position, kind, overridden by) of each warning.
using Found = std::vector<std::tuple<std::size_t, WarningKind, std::size_t>>;

Found warningsOf(const std::wstring& declaration, DeclaringLibrary& library) {
    Found found;
    const tool::DeclarationReport report = tool::checkDeclaration(declaration, library);
    report.forEachWarning([&found](const tool::Warning& warning) {
        found.emplace_back(warning.position, warning.kind, warning.overriddenBy);
        return true;
    });
    // The report's own count must agree with the warnings it hands out, so each test that uses
    // this helper checks both.
    EXPECT_EQ(report.warningCount(), found.size());
    return found;
}

// Positions count from 1 and skip empty records: in the declaration with JUNK and NOTE=1, the
// second CVUSER_NAME is record 4. The last effective record of a key gets no warning.
TEST_F(RecordCheck, NamesTheRecordThatOverridesByItsPosition) {
    tool::LinkedLibrary library;
    // A record that repeats an earlier one is overridden by its next
    // record with the same key, whichever that is.
    EXPECT_EQ(
        warningsOf(L";CVUSER_NAME=a;CVUSER_NAME=b;CVUSER_NAME=a;CVUSER_NAME=c", library),
        (Found{{1, WarningKind::overridden, 2}, {2, WarningKind::overridden, 3}, {3, WarningKind::overridden, 4}}));
    // The same record is overridden or not by what follows it.
    EXPECT_EQ(warningsOf(L";FORCE_CONFIGURE=YES;FORCE_CONFIGURE=NO;FORCE_CONFIGURE=YES;FORCE_CONFIGURE=YES", library),
              (Found{{2, WarningKind::noEffect, 0}, {3, WarningKind::overridden, 4}}));
    // Empty records are none; records without "=" count.
    EXPECT_EQ(warningsOf(L";CVUSER_NAME=a;;JUNK;NOTE=1;;CVUSER_NAME=b;", library),
              (Found{{1, WarningKind::overridden, 4}, {2, WarningKind::noEquals, 0}, {3, WarningKind::unknownKey, 0}}));
    // A later record that does nothing overrides nothing.
    EXPECT_EQ(warningsOf(L";FORCE_CONFIGURE=YES;FORCE_CONFIGURE=NO", library), (Found{{2, WarningKind::noEffect, 0}}));
}

TEST_F(RecordCheck, OnlyTheLastOfManyIdenticalRecordsStands) {
    tool::LinkedLibrary library;
    std::wstring declaration = L";";
    Found expected;
    constexpr std::size_t count = 2000;
    for (std::size_t record = 1; record <= count; ++record) {
        declaration += L"FILESYSTEM=STANDARD;";
        // Each record is overridden by its direct neighbour, not by the final one, which gives
        // 1999 warnings; the last record has no follower and gets none.
        if (record < count) {
            expected.emplace_back(record, WarningKind::overridden, record + 1);
        }
    }
    EXPECT_EQ(warningsOf(declaration, library), expected);
}

TEST_F(RecordCheck, FindsTheFewRecordsThatDoSomethingAmongManyThatDoNot) {
    tool::LinkedLibrary library;
    std::wstring declaration = L";";
    Found expected;
    // The two records that do something get no warning, which leaves 4998. The numbered keys all
    // differ, so none of them can be reported as overridden.
    for (std::size_t record = 1; record <= 5000; ++record) {
        if (record == 2345) {
            declaration += L"FORCE_CONFIGURE=YES;";
        } else if (record == 4999) {
            declaration += L"CVUSER_DOMAIN=CORP;";
        } else if (record == 17) {
            // The lower-case value does nothing, but the key reacts to YES, so this is noEffect
            // where the numbered keys are unknownKey.
            declaration += L"FORCE_CONFIGURE=yes;";
            expected.emplace_back(record, WarningKind::noEffect, 0);
        } else {
            declaration += L"K" + std::to_wstring(record) + L"=v;";
            expected.emplace_back(record, WarningKind::unknownKey, 0);
        }
    }
    EXPECT_EQ(warningsOf(declaration, library), expected);
}

// PARTNER alone changes nothing that the state shows, and WITH alone lacks its partner, so both
// keys count as unknown although together they enable a version. ON and OFF each show a change
// from one of the two starts, so neither is warned about.
TEST_F(RecordCheck, ARecordWhoseEffectNeedsAnotherIsJudgedAlone) {
    ScriptedLibrary library;
    EXPECT_EQ(warningsOf(L"|PARTNER=1|WITH=1", library),
              (Found{{1, WarningKind::unknownKey, 0}, {2, WarningKind::unknownKey, 0}}));
    // Each does something alone, though together they change nothing.
    EXPECT_EQ(warningsOf(L"|ON=1|OFF=1", library), Found{});
    // "fast" is tried for "FAST"; no variant of "slow" does anything.
    EXPECT_EQ(warningsOf(L"|MODE=FAST|MODE=slow|MODE=fast", library),
              (Found{{1, WarningKind::noEffect, 0}, {2, WarningKind::unknownKey, 0}}));
}

TEST_F(RecordCheck, ADeclarationWithoutRecordsIsNamedAsAWhole) {
    tool::LinkedLibrary library;
    // In "==" the first character is the separator and the second merely closes an empty record,
    // so this declaration has no records either. Position 0 stands for the declaration as a whole.
    for (const std::wstring declaration : {L"", L";", L";;;", L"=="}) {
        EXPECT_EQ(warningsOf(declaration, library), (Found{{0, WarningKind::emptyDeclaration, 0}}));
    }
    std::vector<std::string> lines;
    // The report is a temporary that lives until the end of this statement, so the lines are made
    // inside the callback and kept as strings.
    tool::checkDeclaration(L";", library).forEachWarning([&lines](const tool::Warning& warning) {
        lines.push_back(tool::warningLine(warning));
        return true;
    });
    EXPECT_EQ(lines,
              std::vector<std::string>{"cvclientcfg: warning: the declaration has no records; it declares nothing"});
    // A record without "=" still counts as a record, so the warning names it at position 1 and the
    // declaration is not called empty.
    EXPECT_EQ(warningsOf(L";JUNK", library), (Found{{1, WarningKind::noEquals, 0}}));
}

}  // namespace
}  // namespace cvclientcfg::test
