// The group list: distinct names, exact lookup, the backslash-asterisk
// wildcard of checkFor, and the report of names not found.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "GroupEntries.h"
#include "NamedCases.h"

namespace cvclientcfg::test {
namespace {

// The group list is driven through its public calls, and the names with their found flags are
// compared in order. addString fills a list with distinct names, checkFor sets the flag of the
// first entry that matches, and getMissingGrps copies names still unflagged into another list. So
// the order of calls matters: names are added, then checked, and only then are the missing ones
// collected. Names differing in case or by a trailing blank are separate entries, and the empty
// string is a name like others.
TEST(GroupList, AddStringKeepsOrderAndRefusesExactDuplicatesOnly) {
    searchGroups list;
    list.addString(L"Admins");
    list.addString(L"admins");
    list.addString(L"");
    list.addString(L"");
    list.addString(L"Admins");
    list.addString(L"Admins ");
    EXPECT_EQ(entriesOf(list), (Entries{{L"Admins", false}, {L"admins", false}, {L"", false}, {L"Admins ", false}}));
}

// A repeated add must neither append a second G2 nor replace the flagged entry with a fresh,
// unfound one.
TEST(GroupList, AddStringOfAFoundNameKeepsItsFlag) {
    searchGroups list = groupListOf({L"G1", L"G2"});
    ASSERT_TRUE(list.checkFor(L"G2"));
    list.addString(L"G2");
    EXPECT_EQ(entriesOf(list), (Entries{{L"G1", false}, {L"G2", true}}));
}

TEST(GroupList, ContainsComparesExactlyWithoutWildcard) {
    // Admin\* is here to show that contains treats it as plain text: it finds that very string but
    // not Administrators, which checkFor would accept.
    searchGroups list = groupListOf({L"Admin\\*", L"Backup"});
    EXPECT_TRUE(list.contains(L"Admin\\*"));
    EXPECT_TRUE(list.contains(L"Backup"));
    EXPECT_FALSE(list.contains(L"Administrators"));
    EXPECT_FALSE(list.contains(L"backup"));
    EXPECT_FALSE(list.contains(L"Backu"));
    EXPECT_FALSE(list.contains(L"Backups"));
    EXPECT_FALSE(list.contains(L""));
    list.addString(L"");
    EXPECT_TRUE(list.contains(L""));
}

struct MatchCase : NamedCase {
    // The names should be distinct, since a duplicate would be dropped on adding and flags would
    // then have one element too many.
    std::vector<std::wstring> entries;
    std::wstring group;
    bool matches;
    std::vector<bool> flags;  // of the entries afterwards
};

class CheckFor : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CheckFor, FlagsTheFirstMatchingEntryOnly) {
    searchGroups list = groupListOf(GetParam().entries);
    // Declared outside the macro so that the result can be checked afterwards; it stays false if
    // checkFor throws.
    bool matched = false;
    EXPECT_NO_THROW(matched = list.checkFor(GetParam().group));
    EXPECT_EQ(matched, GetParam().matches);
    std::vector<bool> flags;
    for (const StringNBool& entry : list.getEntries()) {
        flags.push_back(entry.found);
    }
    // Comparing the whole vector also proves that no entry was added or lost and that later
    // matches stayed unflagged.
    EXPECT_EQ(flags, GetParam().flags);
}

// An entry matches when it equals the name, or when the first character that differs is a
// backslash in the entry followed by an asterisk, with a character of the name left at that place.
// A\B\* against A\BC agrees up to index 3, where "\*" meets "C", so it matches. Admin\* against
// Admin\Backup agrees on the backslash too and first differs at the asterisk, so it does not.
// Whatever follows the wildcard in the entry is ignored.
INSTANTIATE_TEST_SUITE_P(
    Names, CheckFor,
    ::testing::Values(
        MatchCase{"Exact", {L"Backup"}, L"Backup", true, {true}},
        MatchCase{"CaseDiffers", {L"Backup"}, L"backup", false, {false}},
        MatchCase{"EntryIsPrefix", {L"Admin"}, L"Administrators", false, {false}},
        MatchCase{"NameIsPrefix", {L"Administrators"}, L"Admin", false, {false}},
        MatchCase{"WildcardAfterOthers", {L"Backup", L"Admin\\*"}, L"Administrators", true, {false, true}},
        MatchCase{"WildcardOneMore", {L"Admin\\*"}, L"AdminX", true, {true}},
        MatchCase{"WildcardBarePrefix", {L"Admin\\*"}, L"Admin", false, {false}},
        MatchCase{"WildcardBackslashAfterPrefix", {L"Admin\\*"}, L"Admin\\Backup", false, {false}},
        MatchCase{"WildcardOwnText", {L"Admin\\*"}, L"Admin\\*", true, {true}},
        MatchCase{"WildcardIgnoresRest", {L"A\\*B"}, L"AXYZ", true, {true}},
        MatchCase{"LoneWildcardAnyName", {L"\\*"}, L"Operators", true, {true}},
        MatchCase{"LoneWildcardOneChar", {L"\\*"}, L"x", true, {true}},
        MatchCase{"LoneWildcardBackslashName", {L"\\*"}, L"\\Ops", false, {false}},
        MatchCase{"LoneWildcardOwnText", {L"\\*"}, L"\\*", true, {true}},
        MatchCase{"LoneWildcardEmptyName", {L"\\*"}, L"", false, {false}},
        MatchCase{"AsteriskAloneIsOrdinary", {L"A*"}, L"AB", false, {false}},
        MatchCase{"BackslashNotAtDifferenceIsOrdinary", {L"A\\B\\*"}, L"A\\BC", true, {true}},
        MatchCase{"BackslashWithoutAsterisk", {L"A\\B"}, L"AXB", false, {false}},
        MatchCase{"EmptyNameEmptyEntry", {L"X", L""}, L"", true, {false, true}},
        MatchCase{"EmptyNameNoEmptyEntry", {L"X"}, L"", false, {false}},
        MatchCase{"EmptyEntryOtherName", {L""}, L"X", false, {false}},
        MatchCase{"TwoMatchFirstFlagged", {L"Admin\\*", L"Administrators"}, L"Administrators", true, {true, false}},
        MatchCase{"NoEntries", {}, L"Admins", false, {}},
        // A backslash that ends the entry has no wildcard after it: no match,
        // and the walk goes on to the later entries.
        MatchCase{"TrailingBackslashShorterName", {L"AB\\"}, L"AB", false, {false}},
        MatchCase{"TrailingBackslashDiffersThere", {L"AB\\"}, L"ABC", false, {false}},
        MatchCase{"TrailingBackslashOwnText", {L"AB\\"}, L"AB\\", true, {true}},
        MatchCase{"TrailingBackslashThenExact", {L"AB\\", L"ABC"}, L"ABC", true, {false, true}},
        MatchCase{"TrailingBackslashThenWildcard", {L"AB\\", L"AB\\*"}, L"ABD", true, {false, true}},
        MatchCase{"TrailingBackslashNoneMatches", {L"AB\\", L"Z"}, L"ABC", false, {false, false}}),
    caseName);

TEST(GroupList, CheckingTheSameNameAgainFlagsTheSameFirstEntry) {
    // Gx matches both G\* and its own entry. The second check must stop at G\* again, although it
    // is already flagged, and not move on to Gx.
    searchGroups list = groupListOf({L"G\\*", L"Gx", L"H"});
    EXPECT_TRUE(list.checkFor(L"Gx"));
    EXPECT_TRUE(list.checkFor(L"Gx"));
    EXPECT_TRUE(list.checkFor(L"H"));
    EXPECT_EQ(entriesOf(list), (Entries{{L"G\\*", true}, {L"Gx", false}, {L"H", true}}));
}

// getMissingGrps: the names of the list not found, appended to a target
// list unless it holds them already; the list itself is left as it was.
struct MissingCase : NamedCase {
    Entries list;      // names and found flags before the call
    Entries target;    // the list reported into, unless into itself
    bool intoItself;   // the list reports into itself
    Entries expected;  // the target afterwards
};

// A list of the given names with the given entries found.
searchGroups listOf(const Entries& entries) {
    std::vector<std::wstring> names;
    std::vector<std::wstring> found;
    for (const auto& [name, isFound] : entries) {
        names.push_back(name);
        if (isFound) {
            found.push_back(name);
        }
    }
    return groupListOf(names, found);
}

class GetMissingGrps : public ::testing::TestWithParam<MissingCase> {};

TEST_P(GetMissingGrps, AppendsUnfoundNamesTheTargetLacks) {
    const MissingCase& c = GetParam();
    searchGroups list = listOf(c.list);
    ASSERT_EQ(entriesOf(list), c.list);
    if (c.intoItself) {
        list.getMissingGrps(list);
        EXPECT_EQ(entriesOf(list), c.expected);
        return;
    }
    searchGroups target = listOf(c.target);
    ASSERT_EQ(entriesOf(target), c.target);

    list.getMissingGrps(target);

    EXPECT_EQ(entriesOf(target), c.expected);
    EXPECT_EQ(entriesOf(list), c.list);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, GetMissingGrps,
    ::testing::Values(
        MissingCase{"AppendsUnfoundNamesNotYetHeld",
                    {{L"G1", true}, {L"G2", false}, {L"G3", false}},
                    {{L"G3", false}},
                    false,
                    {{L"G3", false}, {L"G2", false}}},
        MissingCase{"KeepsTheTargetsEntriesAndFlags",
                    {{L"A", false}, {L"B", false}, {L"C", false}},
                    {{L"R1", true}, {L"B", true}, {L"R2", false}},
                    false,
                    {{L"R1", true}, {L"B", true}, {L"R2", false}, {L"A", false}, {L"C", false}}},
        MissingCase{"AllFoundAddsNothing", {{L"G1", true}, {L"G2", true}}, {{L"X", false}}, false, {{L"X", false}}},
        MissingCase{"EmptyListAddsNothing", {}, {{L"X", true}}, false, {{L"X", true}}},
        MissingCase{
            "IntoAnEmptyTargetInOrder", {{L"B", false}, {L"A", false}}, {}, false, {{L"B", false}, {L"A", false}}},
        MissingCase{"IntoItselfChangesNothing",
                    {{L"G1", false}, {L"G2", true}, {L"G3", false}},
                    {},
                    true,
                    {{L"G1", false}, {L"G2", true}, {L"G3", false}}}),
    caseName);

}  // namespace
}  // namespace cvclientcfg::test
