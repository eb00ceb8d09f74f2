// Every allocation that an operation makes may fail. For k = 1, 2, ... the
// k-th allocation of the operation throws std::bad_alloc, until the
// operation completes without reaching k. After each failure: the exception
// reached the caller, the caller's variable holds its earlier value, nothing
// the operation allocated is left alive (beyond what the promises below let
// it keep), and named state keeps its promises: a group list keeps the
// entries it had, names appended earlier in the same call stay, account
// fields and flags set by earlier pairs stay set.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "FailingAllocator.h"
#include "GroupEntries.h"
#include "TestAgents.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

using failing_allocator::liveAllocations;

// Whether `entries` is `before` followed by a prefix of `appended`, each
// appended name with a clear found flag.
bool isBeforeThenPrefixOf(const Entries& entries, const Entries& before, const std::vector<std::wstring>& appended) {
    if (entries.size() < before.size() || entries.size() > before.size() + appended.size()) {
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entries::value_type expected =
            i < before.size() ? before[i] : Entries::value_type{appended[i - before.size()], false};
        if (entries[i] != expected) {
            return false;
        }
    }
    return true;
}

// Drives one scenario through every failure point. A Scenario is built
// fresh for each k (outside the countdown) and offers:
//   void act();                                    the operation under test
//   void checkAfterFailure(long liveAtStart, long liveAfterCall);
//   void checkAfterSuccess();
// The counts are taken before any check runs: a failed check allocates.
// Once the scenario is destroyed, everything it and the operation allocated
// must be released.
// Each scenario first runs once in full and then once more, and the second
// run must leave no allocation alive: whatever the library keeps from one
// call to the next is made by the first. The failures are then injected
// into warm runs.
template <class Scenario, class... Arguments>
void runTwiceWithoutFailure(const Arguments&... arguments) {
    for (const char* run : {"first run", "second run"}) {
        const long liveBefore = liveAllocations();
        {
            auto scenario = std::make_unique<Scenario>(arguments...);
            scenario->act();
            scenario->checkAfterSuccess();
        }
        if (std::string(run) == "second run") {
            EXPECT_EQ(liveAllocations(), liveBefore) << "allocations retained by a " << run << " that succeeded";
        }
    }
}

template <class Scenario, class... Arguments>
void failEveryAllocation(const Arguments&... arguments) {
    runTwiceWithoutFailure<Scenario>(arguments...);
    if (testing::Test::HasFailure()) {
        return;
    }
    long failures = 0;
    for (long k = 1;; ++k) {
        const long liveBeforeScenario = liveAllocations();
        auto scenario = std::make_unique<Scenario>(arguments...);
        const long liveAtStart = liveAllocations();
        bool threw = false;
        failing_allocator::failAt(k);
        try {
            scenario->act();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        failing_allocator::disarm();
        const long liveAfterCall = liveAllocations();
        const bool injected = failing_allocator::failed();
        if (threw) {
            ++failures;
            scenario->checkAfterFailure(liveAtStart, liveAfterCall);
        } else {
            scenario->checkAfterSuccess();
        }
        scenario.reset();
        const long liveAfterScenario = liveAllocations();
        EXPECT_EQ(liveAfterScenario, liveBeforeScenario) << "allocations left alive";
        EXPECT_EQ(injected, threw) << (threw ? "std::bad_alloc without an injected failure"
                                             : "an allocation failed, yet the operation returned normally");
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "the failures above came with allocation " << k << " failing";
            return;
        }
        if (!threw) {
            break;
        }
    }
    EXPECT_GT(failures, 0) << "the operation allocated nothing, so no failure was tried";
}

// The locale environment stays fixed for the whole test.
class AllocationFailureTest : public testing::Test {
protected:
    void SetUp() override { environment_.unset("LOCPATH").unset("LC_CTYPE").unset("LANG").set("LC_ALL", locale()); }
    virtual const char* locale() const { return "C.UTF-8"; }

private:
    ScopedEnvironment environment_;
};

// The C locale drops Unicode tag characters, which takes the caller-buffer
// conversion through its second buffer.
class AllocationFailureInTheCLocaleTest : public AllocationFailureTest {
protected:
    const char* locale() const override { return "C"; }
};

// Every key the library knows, with values long enough to be allocated.
const char everyKey[] =
    ";CVUSER_DOMAIN=CORPORATE-DOMAIN-OF-THE-BACKUP-SITE;FORCE_CONFIGURE=YES"
    ";CVUSER_NAME=backup-operator-with-a-long-name;CVUSER_PWD=correct-horse-battery-staple"
    ";FILESYSTEM=STANDARD;NOTE=a=b";

struct DiscoveredUids {
    char earlier[8] = "earlier";
    char* uids = earlier;
    unsigned long result = 0;

    void act() { result = getDiscoveredUIDs(&uids); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(uids, earlier);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(result, 0UL);
        ASSERT_NE(uids, earlier);
        EXPECT_STREQ(uids, "FSSTANDARD");
        releaseBuffer(&uids);
    }
};

TEST_F(AllocationFailureTest, GetDiscoveredUidsKeepsTheCallersVariable) { failEveryAllocation<DiscoveredUids>(); }

struct HandOut {
    HandOut(std::wstring given, const char* bytes) : text(std::move(given)), expected(bytes) {}
    std::wstring text;
    std::string expected;
    char earlier[8] = "earlier";
    char* buffer = earlier;
    int result = 99;

    void act() { result = _xp_wcstombs(&buffer, text); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(buffer, earlier);
        EXPECT_EQ(result, 99);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(result, 0);
        ASSERT_NE(buffer, earlier);
        EXPECT_EQ(std::string(buffer), expected);
        releaseBuffer(&buffer);
    }
};

TEST_F(AllocationFailureTest, XpWcstombsKeepsTheCallersVariable) {
    failEveryAllocation<HandOut>(std::wstring(L"a text long enough to be allocated: caf\u00e9"),
                                 "a text long enough to be allocated: caf\xc3\xa9");
}

TEST_F(AllocationFailureInTheCLocaleTest, XpWcstombsOfCharactersTheLocaleDropsKeepsTheCallersVariable) {
    const std::wstring dropped(12, wchar_t(0xE0041));
    failEveryAllocation<HandOut>(L"tags" + dropped + L"between" + dropped, "tagsbetween");
}

struct Widen {
    explicit Widen(const char* bytes) : source(bytes) {}
    std::string source;
    std::wstring target = L"earlier content, long enough to be allocated";
    int result = 99;

    void act() { result = _xp_mbstowcs(target, &source[0]); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(target, L"earlier content, long enough to be allocated");
        EXPECT_EQ(result, 99);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(target, L"a text long enough to be allocated: caf\u00e9");
    }
};

TEST_F(AllocationFailureTest, XpMbstowcsKeepsTheTarget) {
    failEveryAllocation<Widen>("a text long enough to be allocated: caf\xc3\xa9");
}

struct ConfigureRun {
    ConfigureRun(const char* text, unsigned long expected) : declaration(text), expectedStatus(expected) {}
    std::string declaration;
    unsigned long expectedStatus;
    char earlier[8] = "earlier";
    char* message = earlier;
    unsigned long status = 99;

    void act() { status = configureClient(declaration.c_str(), &message); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(message, earlier);
        EXPECT_EQ(status, 99UL);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(status, expectedStatus);
        ASSERT_NE(message, earlier);
        EXPECT_STREQ(message, "");
        releaseBuffer(&message);
    }
};

TEST_F(AllocationFailureTest, ConfigureClientWithEveryKeyKeepsTheCallersVariable) {
    failEveryAllocation<ConfigureRun>(everyKey, 0UL);
}

TEST_F(AllocationFailureTest, ConfigureClientWithAnUnconvertibleDeclarationKeepsTheCallersVariable) {
    failEveryAllocation<ConfigureRun>(";CVUSER_NAME=\xff\xfe-not-utf-8-and-long-enough", static_cast<unsigned long>(EILSEQ));
}

struct JoinRun {
    JoinRun(std::vector<std::string> given, std::string joined) : records(std::move(given)), expected(std::move(joined)) {}
    std::vector<std::string> records;
    std::string expected;
    char earlier[8] = "earlier";
    char* declaration = earlier;
    unsigned long status = 99;

    void act() {
        std::vector<const char*> pointers;
        for (const std::string& record : records) {
            pointers.push_back(record.c_str());
        }
        status = joinRecords(pointers.data(), pointers.size(), &declaration);
    }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(declaration, earlier);
        EXPECT_EQ(status, 99UL);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(status, 0UL);
        ASSERT_NE(declaration, earlier);
        EXPECT_EQ(std::string(declaration), expected);
        releaseBuffer(&declaration);
    }
};

TEST_F(AllocationFailureTest, JoinRecordsKeepsTheCallersVariable) {
    failEveryAllocation<JoinRun>(std::vector<std::string>{"CVUSER_NAME=operator;x", "CVUSER_PWD=caf\xc3\xa9;|"},
                                 ",CVUSER_NAME=operator;x,CVUSER_PWD=caf\xc3\xa9;|");
}

// Every ASCII character taken: the search goes on beyond ASCII, with a table
// of its own.
TEST_F(AllocationFailureTest, JoinRecordsBeyondAsciiKeepsTheCallersVariable) {
    std::string everyAscii = "P=";
    for (char character = 1; character > 0; ++character) {
        everyAscii += character;
    }
    failEveryAllocation<JoinRun>(std::vector<std::string>{everyAscii}, "\xc2\x80" + everyAscii);
}

struct CodesetRun {
    char earlier[8] = "earlier";
    char* codeset = earlier;
    unsigned long status = 99;

    void act() { status = getConversionCodeset(&codeset, nullptr); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(codeset, earlier);
        EXPECT_EQ(status, 99UL);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(status, 0UL);
        ASSERT_NE(codeset, earlier);
        EXPECT_STREQ(codeset, "UTF-8");
        releaseBuffer(&codeset);
    }
};

TEST_F(AllocationFailureTest, GetConversionCodesetKeepsTheCallersVariable) { failEveryAllocation<CodesetRun>(); }

// What declare has made of the account and the force flag.
struct DeclaredState {
    bool force;
    std::wstring domain;
    std::wstring user;
    std::wstring password;
    bool operator==(const DeclaredState& other) const {
        return force == other.force && domain == other.domain && user == other.user && password == other.password;
    }
};

struct Declare {
    Declare() {
        configuration.setCorvaneUser(L"earlier-domain", L"earlier-user", L"earlier-password");
        std::mbstate_t state{};
        const char* source = everyKey;
        declaration.resize(std::strlen(everyKey));
        declaration.resize(std::mbsrtowcs(&declaration[0], &source, declaration.size(), &state));
    }
    ClientConfiguration configuration;
    std::wstring declaration;
    std::wstring message = L"an earlier line of the message text\n";
    int status = 99;

    DeclaredState state() {
        const UserAccount account = configuration.getUserAccount();
        return {configuration.isForceConfigure(), account.getDomain(), account.getUsername(), account.getPassword()};
    }
    bool fileSystemEnabled() { return configuration.getApplications().front()->appEnabled; }

    // The states after each pair of everyKey that the configuration object
    // takes, in record order.
    static std::vector<DeclaredState> statesInOrder() {
        std::vector<DeclaredState> states{{false, L"earlier-domain", L"earlier-user", L"earlier-password"}};
        DeclaredState next = states.back();
        next.domain = L"CORPORATE-DOMAIN-OF-THE-BACKUP-SITE";
        states.push_back(next);
        next.force = true;
        states.push_back(next);
        next.user = L"backup-operator-with-a-long-name";
        states.push_back(next);
        next.password = L"correct-horse-battery-staple";
        states.push_back(next);
        return states;
    }

    void act() { status = configuration.declare(declaration, message); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(status, 99);
        EXPECT_EQ(message, L"an earlier line of the message text\n");
        const std::vector<DeclaredState> states = statesInOrder();
        const DeclaredState now = state();
        std::size_t reached = states.size();
        for (std::size_t i = 0; i < states.size(); ++i) {
            if (states[i] == now) {
                reached = i;
            }
        }
        ASSERT_LT(reached, states.size()) << "not the state after any number of pairs";
        // Allocations fail later and later, so the run gets further or as far.
        EXPECT_GE(reached, furthestSoFar());
        furthestSoFar() = reached;
        if (fileSystemEnabled()) {
            EXPECT_EQ(reached, states.size() - 1) << "an agent was called before every own key was taken";
        }
        // Replacing a field releases what it held, so the count is as before.
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(state(), statesInOrder().back());
        EXPECT_TRUE(fileSystemEnabled());
        EXPECT_EQ(message, L"an earlier line of the message text\n");
    }
    static std::size_t& furthestSoFar() {
        static std::size_t furthest = 0;
        return furthest;
    }
};

TEST_F(AllocationFailureTest, DeclareKeepsWhatEarlierPairsSet) {
    Declare::furthestSoFar() = 0;
    failEveryAllocation<Declare>();
}

struct ConfigurationUids {
    ClientConfiguration configuration;
    std::wstring uids = L"earlier";

    void act() { uids = configuration.getUIDs(); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(uids, L"earlier");
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() { EXPECT_EQ(uids, L"FSSTANDARD"); }
};

TEST_F(AllocationFailureTest, GetUidsReleasesItsTexts) { failEveryAllocation<ConfigurationUids>(); }

// An account check that finds one group and reports the rest missing.
struct MissingGroupCheck {
    bool validateAccount(unsigned long& status, searchGroups& groups) {
        groups.checkFor(L"Domain-Administrators-of-the-site");
        status = CVCLIENTCFG_STATUS_MISSING_GROUP;
        return false;
    }
};

struct ValidateWithGroupAgents {
    // Agents that require groups of the service account: two versions, each
    // with its own groups.
    VersionGroupsAgent first{true,
                             {{0, {L"Backup-Operators-of-the-site", L"Domain-Administrators-of-the-site"}},
                              {1, {L"Storage-Administrators-of-the-site"}}}};
    VersionGroupsAgent disabled{false, {{0, {L"Never-asked-for-this-group"}}, {1, {}}}};
    VersionGroupsAgent second{true,
                              {{0, {L"Backup-Operators-of-the-site", L"Tape-Librarians-of-the-site"}},
                               {1, {L"Cloud-Archivists-of-the-site"}}}};
    searchGroups report =
        groupListOf({L"Existing-report-entry-one", L"Storage-Administrators-of-the-site", L"Existing-report-entry-two"},
                  {L"Existing-report-entry-one"});
    Entries reportBefore = entriesOf(report);
    MissingGroupCheck check;
    unsigned long status = 99;

    // The required groups not found and not yet in the report, in order.
    static std::vector<std::wstring> appended() {
        return {L"Backup-Operators-of-the-site", L"Tape-Librarians-of-the-site", L"Cloud-Archivists-of-the-site"};
    }
    void act() { status = cvclientcfg::validateLogin({&first, &disabled, &second}, check, &report); }
    void checkAfterFailure(long /*liveAtStart*/, long /*liveAfterCall: appended names may stay*/) {
        EXPECT_EQ(status, 99UL);
        EXPECT_TRUE(isBeforeThenPrefixOf(entriesOf(report), reportBefore, appended()));
    }
    void checkAfterSuccess() {
        EXPECT_EQ(status, CVCLIENTCFG_STATUS_MISSING_GROUP);
        EXPECT_TRUE(isBeforeThenPrefixOf(entriesOf(report), reportBefore, appended()));
        EXPECT_EQ(entriesOf(report).size(), reportBefore.size() + appended().size());
    }
};

TEST_F(AllocationFailureTest, LoginValidationWithRequiredGroupsKeepsTheReportsEntries) {
    failEveryAllocation<ValidateWithGroupAgents>();
}

struct ValidateCorvaneLogin {
    ValidateCorvaneLogin() { configuration.setCorvaneUser(L"domain-name", L"user-name", L"password-text"); }
    ClientConfiguration configuration;
    searchGroups report =
        groupListOf({L"Existing-report-entry-one", L"Existing-report-entry-two"}, {L"Existing-report-entry-two"});
    Entries reportBefore = entriesOf(report);
    unsigned long status = 99;

    void act() { status = configuration.validateCorvaneLogin(&report); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(status, 99UL);
        EXPECT_EQ(entriesOf(report), reportBefore);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        EXPECT_EQ(status, 0UL);
        EXPECT_EQ(entriesOf(report), reportBefore);
    }
};

TEST_F(AllocationFailureTest, ValidateCorvaneLoginLeavesTheReportAsItWas) { failEveryAllocation<ValidateCorvaneLogin>(); }

struct AddString {
    AddString(std::vector<std::wstring> names, std::wstring added)
        : groups(groupListOf(names, names.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{names.front()})),
          before(entriesOf(groups)),
          name(std::move(added)) {}
    searchGroups groups;
    Entries before;
    std::wstring name;

    void act() { groups.addString(name); }
    void checkAfterFailure(long liveAtStart, long liveAfterCall) {
        EXPECT_EQ(entriesOf(groups), before);
        EXPECT_EQ(liveAfterCall, liveAtStart);
    }
    void checkAfterSuccess() {
        Entries expected = before;
        bool present = false;
        for (const auto& [entryName, found] : before) {
            present = present || entryName == name;
        }
        if (!present) {
            expected.push_back({name, false});
        }
        EXPECT_EQ(entriesOf(groups), expected);
    }
};

TEST_F(AllocationFailureTest, AddStringKeepsTheEntriesTheListHad) {
    // Lists of every size up to past a few growths of their storage.
    std::vector<std::wstring> names;
    for (int size = 0; size <= 9; ++size) {
        SCOPED_TRACE(testing::Message() << "a list of " << size << " entries");
        failEveryAllocation<AddString>(names, std::wstring(L"a-new-group-name-long-enough-to-be-allocated"));
        if (!names.empty()) {
            failEveryAllocation<AddString>(names, names.back());  // already there: nothing to add
        }
        names.push_back(L"existing-group-number-" + std::to_wstring(size));
    }
}

struct MissingGroups {
    searchGroups source =
        groupListOf({L"First-group-found-already", L"Second-group-missing", L"Third-group-in-target",
                   L"Fourth-group-missing", L"Fifth-group-missing"},
                  {L"First-group-found-already"});
    Entries sourceBefore = entriesOf(source);
    searchGroups target =
        groupListOf({L"Third-group-in-target", L"Target-only-entry"}, {L"Third-group-in-target"});
    Entries targetBefore = entriesOf(target);

    static std::vector<std::wstring> appended() {
        return {L"Second-group-missing", L"Fourth-group-missing", L"Fifth-group-missing"};
    }
    void act() { source.getMissingGrps(target); }
    void checkAfterFailure(long /*liveAtStart*/, long /*liveAfterCall: appended names may stay*/) {
        EXPECT_EQ(entriesOf(source), sourceBefore);
        EXPECT_TRUE(isBeforeThenPrefixOf(entriesOf(target), targetBefore, appended()));
    }
    void checkAfterSuccess() {
        EXPECT_EQ(entriesOf(source), sourceBefore);
        EXPECT_TRUE(isBeforeThenPrefixOf(entriesOf(target), targetBefore, appended()));
        EXPECT_EQ(entriesOf(target).size(), targetBefore.size() + appended().size());
    }
};

TEST_F(AllocationFailureTest, GetMissingGrpsKeepsTheNamesAppendedBeforeTheFailure) {
    failEveryAllocation<MissingGroups>();
}

}  // namespace
}  // namespace cvclientcfg::test
