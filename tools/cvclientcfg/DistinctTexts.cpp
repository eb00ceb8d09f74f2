/*
 * Numbers distinct texts from 0 in the order they first come, using a hash table with linear
 * probing. A caller takes the hash from hashOf, may announce it with prepare, and passes it with
 * the same text to idOf, which finds the number or assigns the next one.
 */
#include "DistinctTexts.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

namespace cvclientcfg::tool {
namespace {

// A power of two, so that size minus 1 works as a bit mask, and at least twice expected: 100 gives
// 256.
std::size_t slotCountFor(std::size_t expected) {
    std::size_t count = 16;
    while (count < expected * 2) {
        count *= 2;
    }
    return count;
}

}  // namespace

// The table grows as texts come: a long declaration of a few records
// repeated needs a small one.
DistinctTexts::DistinctTexts(std::size_t expected)
    : slots_(slotCountFor(std::min<std::size_t>(expected, 4096)), Slot{0, 0}) {
    texts_.reserve(expected);
}

std::size_t DistinctTexts::hashOf(std::wstring_view text) {
    const std::size_t hash = std::hash<std::wstring_view>{}(text);
    // Folds the upper half in, so that it still counts in the 32 bits kept.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32U));
}

void DistinctTexts::prepare(std::size_t hash) const {
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

std::uint32_t DistinctTexts::idOf(std::wstring_view text, std::size_t hash) {
    // The slot follows from the fingerprint, so that growing reads no text.
    const auto fingerprint = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = fingerprint & mask;; slot = (slot + 1) & mask) {
        const Slot found = slots_[slot];
        // Entry 0 marks an empty slot, which is why the id is stored plus 1.
        if (found.entry == 0) {
            texts_.push_back(text);
            const auto id = static_cast<std::uint32_t>(texts_.size() - 1);
            slots_[slot] = Slot{id + 1, fingerprint};
            // Staying at most half full guarantees an empty slot, without which the probe for a
            // new text would not end. With 16 slots the ninth text doubles the table.
            if (texts_.size() * 2 > slots_.size()) {
                grow();
            }
            return id;
        }
        if (found.fingerprint == fingerprint && texts_[found.entry - 1] == text) {
            return found.entry - 1;
        }
    }
}

void DistinctTexts::grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{0, 0});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& moved : old) {
        if (moved.entry == 0) {
            continue;
        }
        // The entries are known to be distinct, so the first empty slot will do.
        std::size_t slot = moved.fingerprint & mask;
        while (slots_[slot].entry != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = moved;
    }
}

}  // namespace cvclientcfg::tool
