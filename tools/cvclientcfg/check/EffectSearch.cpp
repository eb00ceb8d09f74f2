#include "check/EffectSearch.h"

#include <algorithm>
#include <string>
#include <utility>

namespace cvclientcfg::tool {
EffectSearch::EffectSearch(RecordProbe& probe, Found found)
    : probe_(probe), found_(std::move(found)), batch_(batchCharacters, probe.separator()) {}

void EffectSearch::add(std::size_t id, std::wstring_view record) {
    if (record.size() >= batchCharacters) {
        judgeAlone(id, {record});
        return;
    }
    note(id);
    put(record);
    added();
}

void EffectSearch::add(std::size_t id, std::wstring_view key, std::wstring_view value) {
    if (key.size() + 1 + value.size() >= batchCharacters) {
        judgeAlone(id, {key, L"=", value});
        return;
    }
    note(id);
    put(key);
    put(std::wstring_view(L"=", 1));
    put(value);
    added();
}

// A record that fills a batch alone is judged alone, and is not copied
// into the batch: it may be as long as the declaration, and is then copied
// for the library's declares alone.
void EffectSearch::judgeAlone(std::size_t id, std::initializer_list<std::wstring_view> parts) {
    finish();
    const Effect effect = probe_.effectOfRecord(parts);
    if (effect.any()) {
        found_(id, effect);
    }
}

// Field by field, in the vector's own storage: an item built whole and
// copied in is written as two halves and read back as one wide load before
// they land, a stall on every add.
void EffectSearch::note(std::size_t id) {
    Item& item = items_.emplace_back();
    item.id = id;
    item.start = length_ - 1;
}

// Records are short and many: copied into room kept at hand, a record costs
// a copy, not a string's bookkeeping for each of its parts.
void EffectSearch::put(std::wstring_view text) {
    if (batch_.size() - length_ < text.size() + 1) {
        batch_.resize(std::max(batch_.size() * 2, length_ + text.size() + 1));
    }
    std::copy(text.begin(), text.end(), batch_.begin() + static_cast<std::ptrdiff_t>(length_));
    length_ += text.size();
}

void EffectSearch::added() {
    batch_[length_++] = probe_.separator();
    if (length_ >= batchCharacters) {
        finish();
    }
}

void EffectSearch::finish() {
    if (!items_.empty()) {
        search(0, items_.size(), false);
    }
    items_.clear();
    length_ = 1;
}

std::wstring_view EffectSearch::declarationOf(std::size_t first, std::size_t last) const {
    const std::size_t end = last < items_.size() ? items_[last].start + 1 : length_;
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
