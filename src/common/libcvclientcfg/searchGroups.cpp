/*
 * Keeps an ordered list of distinct group names, each with a found flag that starts false, and
 * copies the names still not found into a second such list. Lookups walk the list from the front,
 * so order of first insertion is kept.
 */
#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"

StringNBool::StringNBool(std::wstring groupName) : name(std::move(groupName)), found(false) {}

StringNBool::~StringNBool() = default;

searchGroups::searchGroups() = default;

searchGroups::~searchGroups() = default;

void searchGroups::addString(std::wstring name) {
    // Names are compared exactly, case included: adding "Ops" twice leaves one entry with its
    // found flag untouched, while "ops" becomes a second entry.
    if (contains(name)) {
        return;
    }
    entries_.emplace_back(std::move(name));
}

bool searchGroups::contains(std::wstring name) {
    for (const StringNBool& entry : entries_) {
        if (entry.name == name) {
            return true;
        }
    }
    return false;
}

void searchGroups::getMissingGrps(searchGroups& missing) {
    // With missing == *this every name is already present, so nothing is
    // appended while the entries are walked.
    for (const StringNBool& entry : entries_) {
        if (!entry.found) {
            missing.addString(entry.name);
        }
    }
}

const std::vector<StringNBool>& searchGroups::getEntries() const { return entries_; }
