#include "DistinctTexts.h"

#include <functional>
#include <string_view>

namespace cvclientcfg::tool {
namespace {

std::size_t slotCountFor(std::size_t expected) {
    std::size_t count = 16;
    while (count < expected * 2) {
        count *= 2;
    }
    return count;
}

}  // namespace

DistinctTexts::DistinctTexts(std::size_t expected) : slots_(slotCountFor(expected), 0) {}

std::uint32_t DistinctTexts::idOf(std::wstring_view text) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::wstring_view>{}(text)&mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0) {
            texts_.push_back(text);
            const auto id = static_cast<std::uint32_t>(texts_.size() - 1);
            slots_[slot] = id + 1;
            if (texts_.size() * 2 > slots_.size()) {
                grow();
            }
            return id;
        }
        if (texts_[entry - 1] == text) {
            return entry - 1;
        }
    }
}

void DistinctTexts::grow() {
    slots_.assign(slots_.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t id = 0; id < texts_.size(); ++id) {
        std::size_t slot = std::hash<std::wstring_view>{}(texts_[id]) & mask;
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = static_cast<std::uint32_t>(id + 1);
    }
}

}  // namespace cvclientcfg::tool
