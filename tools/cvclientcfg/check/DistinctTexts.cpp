/*
 * Texts are numbered through a hash table with linear probing. A search starts at the slot named
 * by the low bits of the hash and goes on until it meets the text or an empty slot, which means
 * that the text is new. The texts stand in a vector in the order of their numbers, and the slots
 * refer to them by that number.
 */
#include "check/DistinctTexts.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <string_view>
#include <vector>

namespace cvclientcfg::tool {
namespace {

// A power of two, so that a mask can pick the slot, and at least twice `expected`: 100 texts need
// 200 slots and get 256.
std::size_t slotCountFor(std::size_t expected) {
    std::size_t count = 16;
    while (count < expected * 2) {
        count *= 2;
    }
    return count;
}

}  // namespace

DistinctTexts::DistinctTexts(std::size_t expected)
    : slots_(zeroedSlots(slotCountFor(expected))), slotCount_(slotCountFor(expected)) {
    texts_.reserve(expected);
}

DistinctTexts::Slots DistinctTexts::zeroedSlots(std::size_t count) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): only calloc leaves the pages untouched.
    Slots slots(static_cast<Slot*>(std::calloc(count, sizeof(Slot))));
    if (!slots) {
        throw std::bad_alloc();
    }
    return slots;
}

std::size_t DistinctTexts::hashOf(std::wstring_view text) {
    const std::size_t hash = std::hash<std::wstring_view>{}(text);
    // The upper half is folded into the lower, so that both count in the 32 bits kept.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32U));
}

void DistinctTexts::prepare(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slotCount_ - 1)]); }

std::uint32_t DistinctTexts::idOf(std::wstring_view text, std::size_t hash) {
    // The slot follows from the fingerprint, so that growing reads no text.
    const auto fingerprint = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t slot = fingerprint & mask;; slot = (slot + 1) & mask) {
        const Slot found = slots_[slot];
        if (found.entry == 0) {
            texts_.push_back(text);
            const auto id = static_cast<std::uint32_t>(texts_.size() - 1);
            slots_[slot] = Slot{id + 1, fingerprint};
            // In 16 slots the 9th text makes the table grow. Its number is a place in texts_,
            // which growing leaves alone.
            if (texts_.size() * 2 > slotCount_) {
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
    Slots old = zeroedSlots(slotCount_ * 2);
    old.swap(slots_);
    const std::size_t oldCount = slotCount_;
    slotCount_ *= 2;
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t index = 0; index < oldCount; ++index) {
        const Slot moved = old[index];
        if (moved.entry == 0) {
            continue;
        }
        std::size_t slot = moved.fingerprint & mask;
        // The entries are distinct already, so an empty slot is looked for and nothing is
        // compared.
        while (slots_[slot].entry != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = moved;
    }
}

}  // namespace cvclientcfg::tool
