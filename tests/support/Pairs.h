// Key/value pair lists: lists for driving agents directly, and plain values
// for comparing the lists a split or a delivery gave.
#ifndef CVCLIENTCFG_TESTS_SUPPORT_PAIRS_H
#define CVCLIENTCFG_TESTS_SUPPORT_PAIRS_H

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "SupportedApp.h"

namespace cvclientcfg::test {

// A pair list's text as values, so that one expectation compares a whole list.
using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// A KVPList only points to text; this keeps the text alive (and writable, as
// the declare phase's is).
class OwnedPairs {
public:
    OwnedPairs(std::initializer_list<Pairs::value_type> pairs) : OwnedPairs(Pairs(pairs)) {}
    explicit OwnedPairs(const Pairs& pairs) {
        for (const auto& [key, value] : pairs) {
            text_.push_back(key);
            wchar_t* keyText = text_.back().data();
            text_.push_back(value);
            list_.emplace_back(keyText, text_.back().data());
        }
    }
    OwnedPairs(const OwnedPairs&) = delete;
    OwnedPairs& operator=(const OwnedPairs&) = delete;

    // A fresh copy each time, as every agent receives its own.
    KVPList list() const { return list_; }

private:
    std::deque<std::wstring> text_;  // a deque never moves its elements
    KVPList list_;
};

// A name argument for the named declare, which takes wchar_t*.
class AgentName {
public:
    explicit AgentName(std::wstring name) : name_(std::move(name)) {}
    wchar_t* get() { return name_.data(); }

private:
    std::wstring name_;
};

inline Pairs pairsOf(const KVPList& list) {
    Pairs result;
    for (const auto& [key, value] : list) {
        result.emplace_back(key, value);
    }
    return result;
}

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_PAIRS_H
