#include "EffectSearch.h"

#include <string>
#include <utility>

namespace cvclientcfg::tool {
namespace {

// Large enough that the cost of a fresh configuration object vanishes
// beside the declare, small enough that a batch that changed is split
// cheaply.
constexpr std::size_t batchCharacters = 16384;

}  // namespace

EffectSearch::EffectSearch(RecordProbe& probe, Found found)
    : probe_(probe), found_(std::move(found)), batch_(1, probe.separator()) {}

void EffectSearch::add(std::size_t id, std::wstring_view record) {
    items_.push_back({id, batch_.size() - 1});
    batch_.append(record);
    added();
}

void EffectSearch::add(std::size_t id, std::wstring_view key, std::wstring_view value) {
    items_.push_back({id, batch_.size() - 1});
    batch_.append(key).append(1, L'=').append(value);
    added();
}

void EffectSearch::added() {
    batch_.push_back(probe_.separator());
    if (batch_.size() >= batchCharacters) {
        finish();
    }
}

void EffectSearch::finish() {
    if (!items_.empty()) {
        search(0, items_.size(), false);
    }
    items_.clear();
    batch_.resize(1);
}

std::wstring_view EffectSearch::declarationOf(std::size_t first, std::size_t last) const {
    const std::size_t end = last < items_.size() ? items_[last].start + 1 : batch_.size();
    return std::wstring_view(batch_).substr(items_[first].start, end - items_[first].start);
}

bool EffectSearch::search(std::size_t first, std::size_t last, bool changed) {
    if (last - first == 1) {
        const Effect effect = probe_.effectOf(declarationOf(first, last));
        if (effect.any()) {
            found_(items_[first].id, effect);
        }
        return effect.any();
    }
    if (!changed && !probe_.changesAnything(declarationOf(first, last))) {
        return false;
    }
    const std::size_t middle = first + (last - first) / 2;
    // When the first half changes nothing, the change is in the second.
    const bool firstHalfChanged = search(first, middle, false);
    const bool secondHalfChanged = search(middle, last, !firstHalfChanged);
    return firstHalfChanged || secondHalfChanged;
}

}  // namespace cvclientcfg::tool
